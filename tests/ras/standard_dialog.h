// A top-level window of the standard dialog class "#32770", as the dial-up
// dialog of the system would be, so that a test can see it minimised.
// Win32 only: on POSIX there are no such windows and Open returns false.
#pragma once

namespace ras_test {

class StandardDialog {
 public:
  StandardDialog() = default;
  ~StandardDialog();
  StandardDialog(const StandardDialog&) = delete;
  StandardDialog& operator=(const StandardDialog&) = delete;

  bool Open();  // a visible modeless dialog of this thread
  bool Minimized() const;

 private:
  void* window_ = nullptr;
};

}  // namespace ras_test
