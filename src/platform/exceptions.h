// The common exception base of the class library and the few library errors
// that the components raise (file, list, conversion, resources, masks).
#pragma once
#include <stdexcept>
#include <string>

// What a failure says about trying its step again, decided where the error is
// raised (the one place that knows) so that whoever retries reads this alone:
//   rkPermanent  a refusal for good, a local fault, a cancel: never tried again;
//   rkTransient  "not now" on a line that still works (a 4xx reply, bytes lost on
//                a data connection that ended as if whole);
//   rkLineLost   the connection was lost, reset or timed out: a new login first.
enum TRetryKind { rkPermanent, rkTransient, rkLineLost };

// Base of every error the system raises: carries a message text and its retry kind.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message, TRetryKind retry = rkPermanent)
      : Message(std::move(message)), Retry(retry) {}
  ~Exception() override = default;
  const char* what() const noexcept override { return Message.c_str(); }
  // Class name as the class library would report it (used by assignment errors).
  virtual const char* ClassName() const { return "Exception"; }
  std::string Message;
  TRetryKind Retry;
};

// Name and Base are class names, which parentheses cannot enclose.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QF_DECLARE_ERROR(Name, Base)                                  \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const override { return #Name; }          \
  };
// NOLINTEND(bugprone-macro-parentheses)

QF_DECLARE_ERROR(EOutOfMemory, Exception)
QF_DECLARE_ERROR(EOutOfResources, EOutOfMemory)   // "Not enough timers"
QF_DECLARE_ERROR(EStreamError, Exception)
QF_DECLARE_ERROR(EFOpenError, EStreamError)       // "Cannot open file %s"
QF_DECLARE_ERROR(EFCreateError, EStreamError)     // "Cannot create file %s"
QF_DECLARE_ERROR(EReadError, EStreamError)        // a file that cannot give its data
QF_DECLARE_ERROR(EWriteError, EStreamError)       // a file that cannot take its data (disk full)
QF_DECLARE_ERROR(EListError, Exception)           // "List index out of bounds (%d)"
QF_DECLARE_ERROR(EConvertError, Exception)        // "Cannot assign a %s to a %s", bad dates
QF_DECLARE_ERROR(EMaskException, Exception)       // "'%s' is an invalid mask at (%d)"
QF_DECLARE_ERROR(EInvalidOperation, Exception)
QF_DECLARE_ERROR(EArgumentError, Exception)       // refused arguments (e.g. a negative gauge maximum)
