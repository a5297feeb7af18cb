#!/bin/sh
# The chain-of-trust test vectors, made with OpenSSL alone, apart from the
# launcher's own signing code: keys (kept, so a run makes the same files
# again: Ed25519 signatures are deterministic), delegation documents signed
# by the root, and envelopes signed by the root or a release key.
# Run it from anywhere; it writes beside itself. tests/update/trust_test.cpp
# reads the results on both targets.
set -eu
cd "$(dirname "$0")"
export LC_ALL=C

key() { [ -f "keys/$1.pem" ] || openssl genpkey -algorithm ed25519 -out "keys/$1.pem"; }
pubhex() { openssl pkey -in "keys/$1.pem" -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n'; }
sign() { openssl pkeyutl -sign -rawin -inkey "keys/$1.pem" -in "$2" | base64 -w0; }
b64() { base64 -w0 <"$1"; }
sha() { printf '%s' "$1" | sha256sum | cut -c1-64; }

mkdir -p keys work
for k in root release release2 other; do key "$k"; done
pubhex root >root.hex
K=$(pubhex release)
K2=$(pubhex release2)
KO=$(pubhex other)

asset() {  # path, bytes
  s=$(sha "$2")
  printf '{"path":"%s","url":"files/%s/%s","sha256":"%s","size":%d}' "$1" "$s" "$1" "$s" "${#2}"
}
release() {  # extra members
  printf '{"schema":1,"generation":3,"launcherVersion":"1.1.0","launcher":%s,"game":{"version":"2.0","entry":"TarroMerund.exe","files":[%s,%s]}%s}' \
    "$(asset TarroMerundLauncher.exe launcher)" "$(asset TarroMerund.exe exe)" \
    "$(asset TarroMerund.pck pck)" "$1"
}
release "" >work/release.json
release ',"expires":"2030-01-01T00:00:00Z"' >work/release-expiring.json
release ',"expires":"2030-01-01T00:00:00"' >work/release-bad-expiry.json

# envelope NAME PAYLOAD-FILE SIGNER [DELEGATION-FILE DELEGATION-SIGNER]
envelope() {
  if [ $# -eq 3 ]; then
    printf '{"payload":"%s","signature":"%s"}\n' "$(b64 "$2")" "$(sign "$3" "$2")" >"$1.json"
  else
    printf '{"payload":"%s","signature":"%s","delegation":{"payload":"%s","signature":"%s"}}\n' \
      "$(b64 "$2")" "$(sign "$3" "$2")" "$(b64 "$4")" "$(sign "$5" "$4")" >"$1.json"
  fi
}
doc() { printf "$2" >"work/$1"; }  # a printf format, so escapes may write any byte

doc d1 '{"key":"'"$K"'","sequence":1,"expires":"2030-06-30T00:00:00Z"}'
doc d2 '{"key":"'"$K2"'","sequence":2,"expires":"2030-06-30T00:00:00Z"}'
doc d-old '{"key":"'"$K"'","sequence":1,"expires":"2020-01-01T00:00:00Z"}'
doc d-expiring '{"key":"'"$K"'","sequence":1,"expires":"2030-01-01T00:00:00Z"}'

envelope root-signed work/release.json root
envelope delegated work/release.json release work/d1 root
envelope delegated-seq2 work/release.json release2 work/d2 root
envelope undelegated-key work/release.json other work/d1 root
envelope delegation-by-other-root work/release.json release work/d1 other
envelope expired-key work/release.json release work/d-old root
envelope expiring-key work/release.json release work/d-expiring root
envelope expiring-manifest work/release-expiring.json root
envelope expiring-delegated-manifest work/release-expiring.json release work/d1 root
envelope bad-expiry work/release-bad-expiry.json root

# One byte of the root-signed delegation changed: sequence 1 becomes 7.
sed 's/"sequence":1/"sequence":7/' work/d1 >work/d1-tampered
printf '{"payload":"%s","signature":"%s","delegation":{"payload":"%s","signature":"%s"}}\n' \
  "$(b64 work/release.json)" "$(sign release work/release.json)" "$(b64 work/d1-tampered)" \
  "$(sign root work/d1)" >tampered-delegation.json

# The delegation document against each of the reading rules; each signed by
# the root, so only the rules decide.
E='"expires":"2030-06-30T00:00:00Z"'
edge() { doc "edge-$1" "$2"; envelope "edge-$1" work/release.json release "work/edge-$1" root; }
edge exact '{"key":"'"$K"'","sequence":1,'"$E"'}'
edge capitals '{"KEY":"'"$K"'","Sequence":1,"EXPIRES":"2030-06-30T00:00:00Z"}'
edge unknown-member '{"comment":{"deep":[1,2,{"x":null}]},"key":"'"$K"'","sequence":1,'"$E"'}'
edge repeat-good-last '{"key":"'"$KO"'","key":"'"$K"'","sequence":1,'"$E"'}'
edge repeat-bad-last '{"key":"'"$K"'","key":"'"$KO"'","sequence":1,'"$E"'}'
edge repeat-sequence-zero-last '{"key":"'"$K"'","sequence":1,"sequence":0,'"$E"'}'
edge null-sequence '{"key":"'"$K"'","sequence":null,'"$E"'}'
edge null-after-value '{"key":"'"$K"'","sequence":1,"sequence":null,'"$E"'}'
edge no-expires '{"key":"'"$K"'","sequence":1}'
edge sequence-as-text '{"key":"'"$K"'","sequence":"1",'"$E"'}'
edge key-as-number '{"key":5,"sequence":1,'"$E"'}'
edge sequence-too-large '{"key":"'"$K"'","sequence":9223372036854775808,'"$E"'}'
edge sequence-largest '{"key":"'"$K"'","sequence":9223372036854775807,'"$E"'}'
edge sequence-fraction '{"key":"'"$K"'","sequence":1.5,'"$E"'}'
edge sequence-exponent '{"key":"'"$K"'","sequence":1e0,'"$E"'}'
edge sequence-zero '{"key":"'"$K"'","sequence":0,'"$E"'}'
edge sequence-negative '{"key":"'"$K"'","sequence":-1,'"$E"'}'
edge trailing-data '{"key":"'"$K"'","sequence":1,'"$E"'} x'
edge two-values '{"key":"'"$K"'","sequence":1,'"$E"'} {}'
edge trailing-nul '{"key":"'"$K"'","sequence":1,'"$E"'}\000'
edge trailing-space '{"key":"'"$K"'","sequence":1,'"$E"'} \n\t'
edge not-an-object '["'"$K"'",1]'
edge cut-short '{"key":"'"$K"'","sequence":1,'
edge invalid-utf8-unknown '{"note":"\377","key":"'"$K"'","sequence":1,'"$E"'}'
edge key-upper-case '{"key":"'"$(printf '%s' "$K" | tr a-f A-F)"'","sequence":1,'"$E"'}'
edge key-short '{"key":"'"$(printf '%s' "$K" | cut -c1-62)"'","sequence":1,'"$E"'}'
edge expires-offset '{"key":"'"$K"'","sequence":1,"expires":"2030-06-30T00:00:00+00:00"}'
edge expires-fraction '{"key":"'"$K"'","sequence":1,"expires":"2030-06-30T00:00:00.000Z"}'
edge expires-lower-z '{"key":"'"$K"'","sequence":1,"expires":"2030-06-30T00:00:00z"}'
edge expires-space '{"key":"'"$K"'","sequence":1,"expires":"2030-06-30 00:00:00Z"}'
edge expires-date-only '{"key":"'"$K"'","sequence":1,"expires":"2030-06-30"}'
edge expires-february-30 '{"key":"'"$K"'","sequence":1,"expires":"2030-02-30T00:00:00Z"}'
edge expires-leap-day '{"key":"'"$K"'","sequence":1,"expires":"2028-02-29T00:00:00Z"}'
edge expires-hour-24 '{"key":"'"$K"'","sequence":1,"expires":"2030-06-30T24:00:00Z"}'
edge expires-as-number '{"key":"'"$K"'","sequence":1,"expires":1900000000}'
rm -rf work
