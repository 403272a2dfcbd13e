// Who may write a file, on Windows: whether the owner of a file found
// beside a target may write the target, from the owners' SIDs and the
// target's DACL. A journal is trusted only then.
//
// What Windows lets a program check without the other user's token: the
// target's owner, the system and the Administrators group, and a user
// whom the target's DACL lets write it by name. A colleague admitted only
// through a group is not recognised: a journal of such a colleague's
// killed save is passed over by the other users' reads (README).
#include <windows.h>

#include <aclapi.h>

#include "core/platform.h"
#include "platform/win32/wide_path.h"

namespace tovra {

namespace {

// Whether the DACL lets `who` write, by an entry naming it: the first such
// entry about writing decides, as in the system's own check.
bool NamedWriter(PACL dacl, PSID who) {
    if (dacl == NULL) return true;  // no DACL: everyone has every right
    const ACCESS_MASK writing = FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return false;
        const ACE_HEADER *header = static_cast<const ACE_HEADER *>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            ACCESS_ALLOWED_ACE *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
            if ((allowed->Mask & writing) && EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), who)) return true;
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            ACCESS_DENIED_ACE *denied = static_cast<ACCESS_DENIED_ACE *>(ace);
            if ((denied->Mask & writing) && EqualSid(reinterpret_cast<PSID>(&denied->SidStart), who)) return false;
        }
    }
    return false;
}

}  // namespace

bool OwnerMayWrite(const char *candidate, NativeFile candidateFile, NativeFile target, const char *) {
    DWORD error = GetLastError();
    PSID targetOwner = NULL, owner = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR targetSd = NULL, sd = NULL;
    if (GetSecurityInfo(reinterpret_cast<HANDLE>(target), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &targetOwner, NULL, &dacl, NULL,
                        &targetSd) != ERROR_SUCCESS) {
        // A file system that keeps no owners (FAT): everyone may write
        // every file there.
        SetLastError(error);
        return true;
    }
    DWORD got = candidateFile != kNoFile
                    ? GetSecurityInfo(reinterpret_cast<HANDLE>(candidateFile), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION, &owner, NULL, NULL, NULL, &sd)
                    : GetNamedSecurityInfoW(WidePath(candidate).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                            &owner, NULL, NULL, NULL, &sd);
    bool may = got == ERROR_SUCCESS && owner != NULL && targetOwner != NULL &&
               (EqualSid(owner, targetOwner) || IsWellKnownSid(owner, WinLocalSystemSid) ||
                IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || NamedWriter(dacl, owner));
    if (sd != NULL) LocalFree(sd);
    LocalFree(targetSd);
    SetLastError(error);
    return may;
}

}  // namespace tovra
