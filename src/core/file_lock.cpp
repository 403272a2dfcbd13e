// The locks between readers and in-place writers, over the platform's
// one-byte locks (core/platform.h): the same protocol on every system.
//
// Two bytes far beyond any data file: the gate, then the data lock. A
// reader takes the gate shared, the data lock shared, and lets the gate go;
// a writer takes both exclusive. At first a writer takes its turn like a
// reader, leaving the gate open while it waits; one that has waited a
// while keeps the gate, so that no new reader gets in before it and
// readers in a stream cannot starve it. Pauses are short: the locks are
// held for the time of one read or write of a small file.
#include "core/platform.h"

namespace tovra {

namespace {

constexpr std::uint64_t kGate = 0x40000000;
constexpr std::uint64_t kData = kGate + 1;
constexpr unsigned kWriterPatienceMs = 20;
constexpr unsigned kFirstPauseUs = 50;
constexpr unsigned kLongestPauseUs = 1000;

void Pause(unsigned *pause) {
    SleepMicroseconds(*pause);
    if (*pause < kLongestPauseUs) *pause *= 2;
}

// Takes one byte, trying again until `deadline`.
ByteLock Acquire(NativeFile file, std::uint64_t offset, bool exclusive, std::uint64_t deadline, unsigned *pause) {
    for (;;) {
        ByteLock taken = TryLockByte(file, offset, exclusive);
        if (taken != ByteLock::Busy || NowMilliseconds() >= deadline) return taken;
        Pause(pause);
    }
}

// A lock still busy at the deadline leaves the system's error of its last
// try (EAGAIN, ERROR_LOCK_VIOLATION) for the caller to report.
LockResult ResultOf(ByteLock taken) {
    switch (taken) {
        case ByteLock::Taken: return LockResult::Locked;
        case ByteLock::Busy: return LockResult::TimedOut;
        case ByteLock::NotSupported: return LockResult::NotSupported;
        case ByteLock::Failed: break;
    }
    return LockResult::Failed;
}

}  // namespace

LockResult LockFile(NativeFile file, LockMode mode, unsigned timeoutMs) {
    const std::uint64_t start = NowMilliseconds(), deadline = start + timeoutMs;
    unsigned pause = kFirstPauseUs;
    if (mode == LockMode::Exclusive) {
        const std::uint64_t patient = start + (timeoutMs < kWriterPatienceMs ? timeoutMs : kWriterPatienceMs);
        for (;;) {
            ByteLock gate = TryLockByte(file, kGate, true);
            if (gate == ByteLock::Taken) {
                ByteLock data = TryLockByte(file, kData, true);
                if (data == ByteLock::Taken) return LockResult::Locked;
                if (data != ByteLock::Busy) {
                    UnlockByte(file, kGate);
                    return ResultOf(data);
                }
                if (NowMilliseconds() >= patient) break;  // keeps the gate
                UnlockByte(file, kGate);
            } else if (gate != ByteLock::Busy || NowMilliseconds() >= deadline) {
                return ResultOf(gate);
            }
            Pause(&pause);
        }
        ByteLock data = Acquire(file, kData, true, deadline, &pause);
        if (data != ByteLock::Taken) UnlockByte(file, kGate);
        return ResultOf(data);
    }
    // Where the system lets one byte of a range go, the gate and the data
    // lock are taken in one call and the gate let go in one more; a busy
    // range (a writer at the gate or at the data) goes the long way.
    if (kLockTraits.partialUnlock) {
        ByteLock both = TryLockBytes(file, kGate, 2, false);
        if (both == ByteLock::Taken) {
            UnlockByte(file, kGate);
            return LockResult::Locked;
        }
        if (both != ByteLock::Busy) return ResultOf(both);
    }
    for (;;) {
        ByteLock gate = Acquire(file, kGate, false, deadline, &pause);
        if (gate != ByteLock::Taken) return ResultOf(gate);
        ByteLock data = TryLockByte(file, kData, false);
        UnlockByte(file, kGate);
        if (data != ByteLock::Busy || NowMilliseconds() >= deadline) return ResultOf(data);
        SleepMicroseconds(pause);
    }
}

void UnlockFile(NativeFile file, LockMode mode) {
    UnlockByte(file, kData);
    if (mode == LockMode::Exclusive) UnlockByte(file, kGate);  // a reader let it go at once
}

}  // namespace tovra
