// What an SFTP failure of a listing or a transfer tells about the line.
#include <exception>

#include "net/msutils.h"
#include "sftp/msSftpClient.h"
#include "sftp/msSftpErrors.h"

TRetryKind TmsSftpClient::FailureRetryKind(std::exception_ptr Failure, TRetryKind Kind) const {
  try {
    std::rethrow_exception(Failure);
  } catch (const EmsSftpStatusError&) {
    // The server refused one request; the session is sound.
    return Kind;
  } catch (const EmsSftpHostKeyError&) {
    return rkPermanent;
  } catch (const EmsSftpLoginError&) {
    return rkPermanent;
  } catch (const EmsSftpAlgorithmError&) {
    return rkPermanent;
  } catch (const EmsServerError&) {
    // An SSH failure (the session cut, a packet that never came): the client
    // ended the session, so a new login may well go through.
    if (Kind == rkPermanent && !SessionUsable()) return rkLineLost;
    return Kind;
  } catch (...) {
    return Kind;
  }
}
