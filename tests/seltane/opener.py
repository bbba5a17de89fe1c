# The test-only opener of a bid package, none of the suite's code: Python's zipfile and the
# openssl command line open it as the receiving side does. Prints one JSON object: the
# entries (name, stored), the manifest (parts with SIZE/SIGN and whether SIGN is the part's
# MD5, shares, CODE and the numbers), the digest, the publication information, the key
# rebuilt from the DECK shares and whether the joined parts give the bid file's MD5.
#   python3 opener.py <package> <manifest key> <bid file>
import base64, hashlib, json, subprocess, sys, tempfile, zipfile
import xml.etree.ElementTree as ET

package, key, bid = sys.argv[1:4]

def dec(data, k, pad=True):
    args = ['openssl', 'enc', '-d', '-aes-128-ecb', '-K', k] + ([] if pad else ['-nopad'])
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout

def xml(data):
    return ET.fromstring(base64.b64decode(b''.join(dec(data, key).split(b'\r\n')), validate=True))

z = zipfile.ZipFile(package)
assert z.testzip() is None
out = {'entries': [[i.filename, i.compress_type == zipfile.ZIP_STORED and i.flag_bits & 1 == 0] for i in z.infolist()]}
info = xml(z.read('bidinfo.enc'))
digest = xml(z.read('BinMDigest.xml.enc'))
code = info.find('KEYS/CODE').text
joined = hashlib.md5()
parts = []
for f in info.find('ENCFILES'):
    data = z.read(f.text)
    assert int(f.get('SIZE')) == len(data)
    md5 = hashlib.md5(data).hexdigest().upper()
    parts.append({'name': f.text, 'sign': f.get('SIGN'), 'md5': md5, 'signIsMd5': f.get('SIGN') == md5})
    joined.update(dec(data, code))
splite = info.find('KEYS/SPLITE')
out['deck'] = [[e.get('XH'), e.get('VALUE'), e.get('KEYUSER')] for e in splite.findall('DECK')]
out['enck'] = [[e.get('XH'), e.get('VALUE'), e.get('KEYUSER')] for e in splite.findall('ENCK')]
out['order'] = [e.tag for e in splite]
s = b''.join(bytes.fromhex(d[1]) for d in out['deck'])
if len(s) == 48:
    c0 = bytes(s[3 * j] for j in range(16)); c1 = bytes(s[3 * j + 1] for j in range(16)); r = bytes(s[3 * j + 2] for j in range(16))
    b0, b1 = dec(c0, r.hex(), False), dec(c1, r.hex(), False)
    out['rebuilt'] = bytes(x for pair in zip(b0[:8], b1[:8]) for x in pair).hex().upper()
out['parts'] = parts
out['manifest'] = [[e.tag, e.text] for e in info if e.tag not in ('ENCFILES', 'KEYS')]
out['code'] = code
out['digest'] = [[e.tag, e.text] for e in digest]
bidmd5 = hashlib.md5(open(bid, 'rb').read()).hexdigest().upper()
out['joinedIsBid'] = joined.hexdigest().upper() == bidmd5 == digest.find('MD5VALUE').text
if 'Brindlefbxx.xml.enc' in z.namelist():
    out['publication'] = dec(z.read('Brindlefbxx.xml.enc'), key).decode('utf-8')
if 'sign' in z.namelist():
    out['sign'] = z.read('sign').decode('utf-8')
print(json.dumps(out, ensure_ascii=False))
