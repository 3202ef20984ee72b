// The class library's progress gauge, as a model without drawing: a range
// MinValue..MaxValue, a position Progress held inside it, and the percentage the bar
// and its text show. Values are 64-bit, because the job feeds it file sizes and
// byte counts that may pass 2 GiB. The status window draws it (ShowGauge) from the
// OnChange hook.
#pragma once
#include <cstdint>
#include <functional>

#include "component.h"

class TGauge : public TComponent {
 public:
  explicit TGauge(TComponent* owner = nullptr) : TComponent(owner) {}

  std::int64_t MinValue() const { return Min_; }
  std::int64_t MaxValue() const { return Max_; }
  std::int64_t Progress() const { return Progress_; }

  // A minimum above MaxValue is refused with EArgumentError and nothing changes;
  // otherwise Progress is pulled up to the new minimum when it lies below it.
  void SetMinValue(std::int64_t value);
  // A maximum below MinValue is refused with EArgumentError and nothing changes;
  // otherwise Progress is pulled down to the new maximum when it lies above it.
  void SetMaxValue(std::int64_t value);
  // The position becomes `value` held within MinValue..MaxValue: a larger value
  // shows a full bar, a smaller one an empty bar.
  void SetProgress(std::int64_t value);

  // (Progress - MinValue) * 100 / (MaxValue - MinValue), cut to a whole number;
  // 0 when the range is empty. Exact over the whole 64-bit range.
  int PercentDone() const;

  // Fired with the new percentage whenever the shown percentage changes (the
  // window redraws then). Not fired while only the raw values move inside one
  // percent, so a transfer loop does not flood the window with repaints.
  std::function<void(int percent)> OnChange;

 private:
  void Changed();

  std::int64_t Min_ = 0;
  std::int64_t Max_ = 100;
  std::int64_t Progress_ = 0;
  int Shown_ = 0;
};
