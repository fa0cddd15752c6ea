#!/usr/bin/env bash
# Makes the certificates of the TLS tests in the folder given as the only argument:
#   ca.pem / ca.key             the test CA (trusted by the tests through SSL_CERT_FILE)
#   leaf.pem / leaf.key         CN=localhost, SAN DNS:localhost and IP:127.0.0.1, signed by the CA
#   wronghost.pem / .key        CN=wrong.example, SAN DNS:wrong.example, signed by the CA
#   selfsigned.pem / .key       CN=localhost, SAN DNS:localhost and IP:127.0.0.1, self-signed
#   nosubject.pem / .key        empty subject, SAN IP:127.0.0.1 only, signed by the CA
#   publichosts.pem / .key      real public host names (the code-hosting service, its subdomains,
#                               its asset host and look-alikes), signed by the CA; tests reach them
#                               on loopback through libcurl's connect-to
# EC P-256 keys make the whole set in a fraction of a second.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"

ec() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

ec ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=Sorvanite Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

leaf() { # name subject san keyfile
  local name=$1 subject=$2 san=$3
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$san" >"$name.ext"
  openssl req -new -key "$name.key" -out "$name.csr" -subj "$subject" 2>/dev/null
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" -days 2 \
    -extfile "$name.ext" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}

ec leaf.key
leaf leaf "/CN=localhost" "DNS:localhost,IP:127.0.0.1"
ec wronghost.key
leaf wronghost "/CN=wrong.example" "DNS:wrong.example"
ec nosubject.key
leaf nosubject "/" "IP:127.0.0.1"
ec publichosts.key
leaf publichosts "/CN=github.com" \
  "DNS:github.com,DNS:*.github.com,DNS:objects.githubusercontent.com,DNS:notgithub.com,DNS:github.com.evil.test"

ec selfsigned.key
openssl req -x509 -new -key selfsigned.key -out selfsigned.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
