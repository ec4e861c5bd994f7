// Failures of the drawing kit: one exception type carrying a result code of
// the kit and a readable text for it.
#pragma once

#include <exception>
#include <string>

namespace cadkit {

enum class KitResult : int {
  kOk = 0,
  kNotADrawing = 1,      // the bytes are no drawing the reader knows
  kTruncated = 2,        // the data ends inside a record
  kBadValue = 3,         // a value that cannot be read for its group code
  kTooLarge = 4,         // a count or size beyond what the kit handles
  kInvalidIndex = 5,     // an index that names nothing
  kNoLayout = 6,         // a layout name that is not in the drawing
  kOutputFailed = 7,     // a back-end could not write its output
  kOutOfMemory = 8,
  kUnsupportedFile = 9,  // a drawing of a release the kit does not read
};

// Readable text of a result code (wide, as the kit reports it).
const wchar_t *kit_result_text(KitResult code);

class KitError : public std::exception {
 public:
  explicit KitError(KitResult code, std::string detail = std::string())
      : code_(code), detail_(std::move(detail)) {}
  KitResult code() const { return code_; }
  const std::string &detail() const { return detail_; }
  const char *what() const noexcept override { return detail_.empty() ? "drawing kit error" : detail_.c_str(); }

 private:
  KitResult code_;
  std::string detail_;
};

}  // namespace cadkit
