#!/bin/sh
# Throw-away certificates for the TLS tests, made with the openssl tool (run for
# every test program by tls_test_certs.cpp):
#   tls_test_certs.sh <folder> [<root name>]
# ca.pem/.der     a test root named <root name> (default "QuorinFTP Test Root"), not
#                 trusted anywhere until a test adds it
# good.*          issued by the root for localhost and 127.0.0.1
# other.*         issued by the root for other.example only
# expired.*       issued by the root for localhost and 127.0.0.1, valid in 2020 only
# self.*          self-signed for localhost and 127.0.0.1
# weak.*          issued by the root for localhost and 127.0.0.1 with a 1024-bit RSA key
# sha1.*          issued by the root for localhost and 127.0.0.1, signed with SHA-1
# ec.*            issued by the root for localhost and 127.0.0.1 with a P-256 key
# weakself.*      self-signed for localhost and 127.0.0.1 with a 1024-bit RSA key
# good also names ::1, so that the address rule can be shown for IPv6 too.
# <name>.fp       SHA-256 fingerprint of <name>.pem (64 lower-case hex digits)
# Keys are readable by all: the FTP servers of the tests may read them as another user.
# Writes <folder>/certs.ok last, when everything is there.
set -eu
dir=$1
root_name=${2:-QuorinFTP Test Root}
cd "$dir"
ossl() { openssl "$@" >/dev/null 2>&1; }
server_ext() {  # <names>
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$1"
}

ossl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/CN=$root_name" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

issue() {  # <name> <cn> <alt names> [<key> [<digest>]]
  ossl req -newkey "${4:-rsa:2048}" -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2"
  server_ext "$3" >"$1.ext"
  ossl x509 -req "-${5:-sha256}" -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.pem"
}
issue good localhost "DNS:localhost,IP:127.0.0.1,IP:::1"
issue other other.example "DNS:other.example"
issue weak localhost "DNS:localhost,IP:127.0.0.1" rsa:1024
issue sha1 localhost "DNS:localhost,IP:127.0.0.1" rsa:2048 sha1
ossl ecparam -name prime256v1 -out p256.param
issue ec localhost "DNS:localhost,IP:127.0.0.1" ec:p256.param

# Validity in the past needs "openssl ca" (x509 -req only counts days from now).
mkdir -p ca-db
: >ca-db/index.txt
echo 1000 >ca-db/serial
cat >ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = ca-db/index.txt
serial = ca-db/serial
new_certs_dir = ca-db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
copy_extensions = none
[any]
commonName = supplied
CNF
ossl req -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj "/CN=localhost"
server_ext "DNS:localhost,IP:127.0.0.1" | sed '1i [ext]' >expired.ext
ossl ca -batch -config ca.cnf -in expired.csr -out expired.pem -notext \
  -startdate 20200101000000Z -enddate 20201231000000Z -extfile expired.ext -extensions ext

ossl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -addext "extendedKeyUsage=serverAuth"
ossl req -x509 -newkey rsa:1024 -nodes -keyout weakself.key -out weakself.pem -days 30 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -addext "extendedKeyUsage=serverAuth"

for n in ca good other expired self weak sha1 ec weakself; do
  openssl x509 -in "$n.pem" -outform DER -out "$n.der"
  openssl x509 -in "$n.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | tr 'A-F' 'a-f' >"$n.fp"
done
chmod 644 ./*.key
touch certs.ok
