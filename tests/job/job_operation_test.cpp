// Key Operation: which texts move files which way. Every part of the job (the run,
// --check, --dry-run, the crossings, the report) reads it through ParseOperation.
#include <gtest/gtest.h>

#include "job/ZELTunit.h"

namespace {

TEST(JobOperation, TextsAndTheirDirections) {
  const struct {
    const char* text;
    TZELTOperation op;
    bool up, down;
  } cases[] = {
      {"UL", TZELTOperation::kUpload, true, false},
      {"ul", TZELTOperation::kUpload, true, false},
      {"Dl", TZELTOperation::kDownload, false, true},
      {"DL", TZELTOperation::kDownload, false, true},
      {"sy", TZELTOperation::kSync, true, true},
      {"SY", TZELTOperation::kSync, true, true},
      {"", TZELTOperation::kNone, false, false},
      {"DLX", TZELTOperation::kNone, false, false},
      {" UL", TZELTOperation::kNone, false, false},
      {"U", TZELTOperation::kNone, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TZELTOperation op = ParseOperation(c.text);
    EXPECT_EQ(op, c.op);
    EXPECT_EQ(OperationUploads(op), c.up);
    EXPECT_EQ(OperationDownloads(op), c.down);
  }
}

}  // namespace
