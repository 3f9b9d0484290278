"""What the release step does with Authenticode signatures itself, without
a tool whose behaviour changes between versions: attaching a detached
signature to a PE file, reading the certificate table back, and reading the
signature's signer and timestamp (scripts/release.py uses these).

The signed file is the unsigned one padded with zeros to 8 bytes, followed
by one WIN_CERTIFICATE (revision 2.0, PKCS#7 signed data) that holds the
signature and zeros to the next 8 bytes, with the security directory and the
header's checksum set: what osslsigncode writes, byte for byte (the release
step checks that on every signing).
"""
import base64
import hashlib
import struct

SECURITY = 4
WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002
OID_RFC3161_TIMESTAMP = bytes.fromhex("2b0601040182370303 01".replace(" ", ""))
OID_COUNTERSIGNATURE = bytes.fromhex("2a864886f70d010906")
OID_NESTED_SIGNATURE = bytes.fromhex("2b060104018237020401")


class Bad(Exception):
    pass


def tlv(data, at):
    """(tag, start of the contents, end) of the DER element at `at`."""
    if at + 2 > len(data):
        raise Bad("DER cut short")
    tag, first = data[at], data[at + 1]
    at += 2
    if first < 0x80:
        length = first
    else:
        count = first & 0x7F
        if count == 0 or count > 4 or at + count > len(data):
            raise Bad("DER length not understood")
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    if at + length > len(data):
        raise Bad("DER element runs past its end")
    return tag, at, at + length


def children(data, start, end):
    out = []
    while start < end:
        tag, body, stop = tlv(data, start)
        out.append((tag, start, body, stop))
        start = stop
    return out


def der_of_pem(text):
    """The DER bytes of a PEM file (a signature as extract-signature -pem
    writes it), or the bytes themselves when they are DER already; exactly
    one element, nothing after it."""
    if text.lstrip().startswith(b"-----BEGIN"):
        lines = text.decode("ascii", "replace").strip().splitlines()
        if not lines[-1].startswith("-----END") or len(
                [line for line in lines if line.startswith("-----")]) != 2:
            raise Bad("not one PEM block")
        try:
            der = base64.b64decode("".join(lines[1:-1]), validate=True)
        except ValueError:
            raise Bad("PEM that is not base64")
    else:
        der = bytes(text)
    tag, _, end = tlv(der, 0)
    if tag != 0x30 or end != len(der):
        raise Bad("%d bytes follow the signature" % (len(der) - end) if tag == 0x30
                  else "not a PKCS#7 structure")
    return der


def pem_of_der(der):
    text = base64.b64encode(der).decode("ascii")
    return ("-----BEGIN PKCS7-----\n" + "".join(text[i:i + 64] + "\n" for i in range(0, len(text), 64))
            + "-----END PKCS7-----\n").encode("ascii")


class Signature:
    """The parts of an Authenticode PKCS#7 signature that the release step
    reports and pins: the signer's certificate and the timestamp."""

    def __init__(self, der):
        self.der = der
        try:
            self._read(der)
        except (Bad, IndexError) as e:
            raise Bad("not an Authenticode signature we can read: %s" % e)

    def _read(self, der):
        _, body, end = tlv(der, 0)
        parts = children(der, body, end)
        if len(parts) != 2 or parts[1][0] != 0xA0:
            raise Bad("no signed data")
        _, body, end = tlv(der, parts[1][2])
        signed = children(der, body, end)
        certs = [c for c in signed if c[0] == 0xA0]
        infos = signed[-1]
        if infos[0] != 0x31:
            raise Bad("no signer infos")
        signers = children(der, infos[2], infos[3])
        if len(signers) != 1:
            raise Bad("%d signers, not one" % len(signers))
        info = children(der, signers[0][2], signers[0][3])
        issuer_serial = info[1]
        wanted = der[issuer_serial[2]:issuer_serial[3]]
        self.certificate = None
        for _, start, body, stop in (children(der, certs[0][2], certs[0][3]) if certs else []):
            cert = children(der, body, stop)
            tbs = children(der, cert[0][2], cert[0][3])
            if tbs[0][0] == 0xA0:
                tbs = tbs[1:]
            serial, issuer = tbs[0], tbs[2]
            if der[issuer[1]:issuer[3]] + der[serial[1]:serial[3]] == wanted:
                self.certificate = der[start:stop]
        if self.certificate is None:
            raise Bad("the signer's certificate is not in the signature")
        unsigned = [c for c in info if c[0] == 0xA1]
        kinds = set()
        for attribute in (children(der, unsigned[0][2], unsigned[0][3]) if unsigned else []):
            oid = children(der, attribute[2], attribute[3])[0]
            kinds.add(der[oid[2]:oid[3]])
        if OID_NESTED_SIGNATURE in kinds:
            raise Bad("it holds a second, nested signature")
        self.timestamped = bool(kinds & {OID_RFC3161_TIMESTAMP, OID_COUNTERSIGNATURE})

    def fingerprint(self):
        return hashlib.sha256(self.certificate).hexdigest().upper()


class Image:
    """The headers of a PE file that signing touches."""

    def __init__(self, data):
        if data[:2] != b"MZ" or len(data) < 0x40:
            raise Bad("not a PE file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", data, pe + 24)[0] != 0x10B:
            raise Bad("not a 32-bit PE file")
        self.checksum_at = pe + 24 + 64
        count = struct.unpack_from("<I", data, pe + 24 + 92)[0]
        if count <= SECURITY:
            raise Bad("no security directory")
        self.security_at = pe + 24 + 96 + 8 * SECURITY
        self.table = struct.unpack_from("<II", data, self.security_at)


def checksum(data, at):
    """The PE header's checksum of data, whose field is at `at`."""
    padded = bytes(data) + b"\0" * (len(data) % 2)
    words = struct.unpack("<%dH" % (len(padded) // 2), padded)
    total = sum(words) - words[at // 2] - words[at // 2 + 1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def attach(unsigned, der):
    """The signed file: the unsigned bytes with the signature attached."""
    image = Image(unsigned)
    if image.table != (0, 0):
        raise Bad("the file is signed already")
    data = bytearray(unsigned) + b"\0" * (-len(unsigned) % 8)
    pad = -len(der) % 8
    entry = struct.pack("<IHH", 8 + len(der) + pad, WIN_CERT_REVISION_2_0,
                        WIN_CERT_TYPE_PKCS_SIGNED_DATA) + der + b"\0" * pad
    struct.pack_into("<II", data, image.security_at, len(data), len(entry))
    data += entry
    struct.pack_into("<I", data, image.checksum_at, 0)
    struct.pack_into("<I", data, image.checksum_at, checksum(data, image.checksum_at))
    return bytes(data)


def table_signature(signed):
    """The signature in a signed file's certificate table, which must hold
    that one signature and at most its zeros to 8 bytes, and end the file;
    Windows accepts more there unless told to check, we do not."""
    image = Image(signed)
    at, size = image.table
    if size == 0:
        raise Bad("no certificate table")
    if at % 8 or at + size != len(signed):
        raise Bad("the certificate table (%d bytes at %d) does not end the %d-byte file"
                  % (size, at, len(signed)))
    length, revision, kind = struct.unpack_from("<IHH", signed, at)
    if (revision, kind) != (WIN_CERT_REVISION_2_0, WIN_CERT_TYPE_PKCS_SIGNED_DATA):
        raise Bad("the certificate table's entry is not a PKCS#7 signature")
    tag, _, end = tlv(signed[:at + min(length, size)], at + 8)
    extra = signed[end:at + size]
    if tag != 0x30 or len(extra) >= 8 or extra.strip(b"\0") or length != size:
        raise Bad("the certificate table holds %d bytes beyond the signature and its "
                  "alignment" % (at + size - end))
    return signed[at + 8:end]
