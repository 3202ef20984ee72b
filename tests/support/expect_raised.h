// ExpectRaised<E>(call, check[, what]): `call` must raise an error of type E,
// which `check` then looks at. Raising nothing, or an error of another type, is a
// test failure (`what` says what was expected). Returns whether E was raised.
#pragma once
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <utility>

namespace qftest {

template <typename E, typename Call, typename Check>
bool ExpectRaised(Call&& call, Check&& check, const std::string& what = "no error") {
  try {
    std::forward<Call>(call)();
  } catch (const E& e) {
    std::forward<Check>(check)(e);
    return true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "another error was raised: " << e.what();
    return false;
  }
  ADD_FAILURE() << what;
  return false;
}

}  // namespace qftest
