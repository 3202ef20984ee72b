// The plain layer: the connection itself.
#include "net/MssocketStreamLayer.h"

#include "net/Mssocket.h"
#include "net/MssocketInternal.h"

namespace mssocket_detail {

// Receives go straight to Winsock with the result unchanged, while sends use the socket's SendRaw;
// the handle is read afresh on each call from the borrowed socket, which must outlive the layer.
class PlainLayer final : public TmsStreamLayer {
 public:
  explicit PlainLayer(TmsSocket& s) : s_(s) {}
  std::int32_t Recv(char* Buffer, std::int32_t Count) override {
    return mssocket_detail::Winsock().recv(s_.SocketHandle, Buffer, Count, 0);
  }
  void Send(const char* Data, std::int32_t Count) override { s_.SendRaw(Data, Count); }

 private:
  TmsSocket& s_;
};

}  // namespace mssocket_detail

std::unique_ptr<TmsStreamLayer> MakePlainLayer(TmsSocket& Socket) {
  return std::make_unique<mssocket_detail::PlainLayer>(Socket);
}
