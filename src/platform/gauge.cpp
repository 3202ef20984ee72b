#include "gauge.h"

#include "exceptions.h"

namespace {

// 64 x 64 -> 128-bit unsigned product as (high, low) halves, so the percentage stays
// exact even for ranges near the 64-bit limit (no 128-bit type on 32-bit targets).
struct U128 {
  std::uint64_t hi, lo;
};

U128 Mul(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
}

bool LessOrEqual(U128 x, U128 y) { return x.hi < y.hi || (x.hi == y.hi && x.lo <= y.lo); }

// Distance b - a for a <= b, which always fits an unsigned 64-bit value.
std::uint64_t Span(std::int64_t a, std::int64_t b) {
  return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

}  // namespace

void TGauge::SetMinValue(std::int64_t value) {
  if (value > Max_) throw EArgumentError("Gauge minimum may not exceed its maximum");
  Min_ = value;
  if (Progress_ < Min_) Progress_ = Min_;
  Changed();
}

void TGauge::SetMaxValue(std::int64_t value) {
  if (value < Min_) throw EArgumentError("Gauge maximum may not be below its minimum");
  Max_ = value;
  if (Progress_ > Max_) Progress_ = Max_;
  Changed();
}

void TGauge::SetProgress(std::int64_t value) {
  if (value < Min_) value = Min_;
  if (value > Max_) value = Max_;
  Progress_ = value;
  Changed();
}

int TGauge::PercentDone() const {
  const std::uint64_t range = Span(Min_, Max_);
  if (range == 0) return 0;
  const std::uint64_t done = Span(Min_, Progress_);
  if (done <= UINT64_MAX / 100) return static_cast<int>(done * 100 / range);
  const U128 done100 = Mul(done, 100);
  // The answer lies in 0..100: take the largest p with p * range <= done * 100.
  int p = 100;
  while (p > 0 && !LessOrEqual(Mul(range, static_cast<std::uint64_t>(p)), done100)) --p;
  return p;
}

void TGauge::Changed() {
  const int now = PercentDone();
  if (now == Shown_) return;
  Shown_ = now;
  if (OnChange) OnChange(now);
}
