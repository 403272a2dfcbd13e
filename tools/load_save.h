// The tool's way to data files: a file or standard input read through the
// data-set layer, and a save, each with the library's message shown as the
// tool shows it ("NAME: TOVRA: text").
#ifndef TOVRA_TOOLS_LOAD_SAVE_H
#define TOVRA_TOOLS_LOAD_SAVE_H

#include <string>

#include "dataset/check.h"
#include "dataset/codepage.h"
#include "dataset/real_text.h"
#include "dataset/record.h"
#include "dataset/show.h"
#include "dataset/validate.h"

namespace tovra_tool {

// The data-set layer's names, as the tool uses them.
using tovra::AppendUtf8;
using tovra::CheckDataBytes;
using tovra::CheckDataFile;
using tovra::CheckStatus;
using tovra::Finding;
using tovra::CodePage;
using tovra::CodePageName;
using tovra::CodePageNames;
using tovra::DecodeText;
using tovra::DescribeChar;
using tovra::EncodeText;
using tovra::FindCodePage;
using tovra::kCfeld;
using tovra::kDfeld;
using tovra::kIfeld;
using tovra::kKteil;
using tovra::kPfeld;
using tovra::Loaded;
using tovra::LoadResult;
using tovra::Place;
using tovra::Problem;
using tovra::QuotedText;
using tovra::RealText;
using tovra::Record;
using tovra::ShowText;
using tovra::SlotText;
using tovra::ToUnicode;
using tovra::Validate;

// Reads the file `name` ("-": standard input) as a host's read does,
// learning which slots the file filled; with `bytes`, those are read
// instead (standard input read before). The library's message, if any, is
// shown as "NAME: TOVRA: text".
// With `misreads`, the input is looked at as it is (tovra::LoadAndLook and
// its kin, texts in messages decoded with `cp` where given); a stream is
// then read to its end.
LoadResult LoadData(const std::string &name, Loaded &out, const std::string *bytes = nullptr,
                    std::vector<Finding> *misreads = nullptr, const CodePage *cp = nullptr);

// The file `name` ("-": standard input) in memory; false (errno EFBIG)
// beyond 256 MiB.
bool ReadInput(const std::string &name, std::string &out);

// Writes through the library's safe save ("-": the bytes of the file to
// standard output); its message is shown on failure.
bool SaveDataFile(const std::string &path, const Record &data);

}  // namespace tovra_tool

#endif
