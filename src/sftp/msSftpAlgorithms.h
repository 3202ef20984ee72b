// The algorithms a session may agree on: what OpenSSH 9's client offers by
// default, as far as libssh2 knows it, and nothing weaker -- no SHA-1 key
// exchange (diffie-hellman-group1-sha1, group14-sha1, group-exchange-sha1), no
// CBC or arcfour cipher, no MD5, RIPEMD or 96-bit MAC, no ssh-dss or SHA-1 RSA
// host key signatures. A server that offers only weaker ones is refused, and the
// refusal names what it offered.
#pragma once
#include <string>

#include "sftp/msSftpGreeting.h"

struct _LIBSSH2_SESSION;

// Sets the floor on a session before its handshake; with HostKeyType, only that
// host key algorithm (it must be one of the floor's). Returns false when libssh2
// knows none of the floor's names of a kind (or not HostKeyType).
bool ApplyAlgorithmFloor(_LIBSSH2_SESSION* Session, const char* HostKeyType);

// The kinds in which `Offer` holds nothing of the floor, each with the server's
// list ("key exchange: diffie-hellman-group1-sha1; ciphers: 3des-cbc"); empty when
// every kind has an algorithm of the floor (or the offer is not known). With
// Session, the floor as far as that libssh2 knows it (an RSA key offered only as
// rsa-sha2-512 is of the floor, but libssh2 1.10 signs RSA with SHA-1 only).
std::string BelowFloor(const TmsSshOffer& Offer, _LIBSSH2_SESSION* Session = nullptr);
