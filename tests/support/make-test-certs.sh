#!/usr/bin/env bash
# Makes the certificates of the loopback HTTPS tests in the folder $1: a test
# CA, a server certificate for 127.0.0.1 and localhost, and one for another
# host name, both signed by the CA.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Halvenor Test CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
make_cert() {
  local name=$1 san=$2
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$3" -keyout "$name.key" -out "$name.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}
make_cert server "IP:127.0.0.1,IP:::1,DNS:localhost" localhost
make_cert wronghost "DNS:wrong.host.invalid" wrong.host.invalid
