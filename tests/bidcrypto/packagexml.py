# The independent reader of the package's XML files: decrypts one with the openssl command
# line, checks its wrapping (Base64 lines of 76 characters each ended by CR LF, the last one
# too; no byte-order mark; the declaration right before the root) and its structure (element
# and attribute order), then prints the XML text.
#   python3 packagexml.py BIDINFO|MDIGEST <file.enc> <manifest key>
import base64, re, subprocess, sys
import xml.etree.ElementTree as ET

kind, path, key = sys.argv[1:4]
raw = subprocess.run(['openssl', 'enc', '-d', '-aes-128-ecb', '-K', key, '-in', path],
                     capture_output=True, check=True).stdout
assert not raw.startswith(b'\xef\xbb\xbf'), 'byte-order mark'
assert raw.endswith(b'\r\n'), 'the last line has no CR LF'
lines = raw[:-2].split(b'\r\n')
for i, line in enumerate(lines):
    assert re.fullmatch(rb'[A-Za-z0-9+/=]+', line), 'line %d holds more than Base64' % i
    assert len(line) == 76 or (i == len(lines) - 1 and len(line) <= 76), 'line %d has %d characters' % (i, len(line))
text = base64.b64decode(b''.join(lines), validate=True)
decl = b'<?xml version="1.0" encoding="UTF-8"?>'
assert text.startswith(decl + b'<' + kind.encode() + b'>'), 'declaration and root'
root = ET.fromstring(text)

def names(e):
    return [c.tag for c in e]

if kind == 'BIDINFO':
    assert names(root) == ['ENCFILES', 'KEYS', 'GYSID', 'GYSCAID', 'XMBH', 'PUBKEY', 'CERTSN', 'ORGTYPE'], names(root)
    files = root.find('ENCFILES')
    assert files.attrib == {}, 'ENCFILES NAME is never set'
    for f in files:
        assert f.tag == 'FILES' and list(f.attrib) == ['SIZE', 'DATE', 'SIGN'], list(f.attrib)
        assert re.fullmatch(r'\d+', f.get('SIZE')), 'SIZE is a decimal integer'
        assert re.fullmatch(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}', f.get('DATE')), f.get('DATE')
    keys = root.find('KEYS')
    assert names(keys) == ['SPLITE', 'CODE']
    splite = keys.find('SPLITE')
    assert names(splite) == ['DECK', 'ENCK'] * 3, names(splite)
    for i, s in enumerate(splite):
        assert list(s.attrib) == ['XH', 'VALUE', 'KEYUSER'], list(s.attrib)
        assert s.get('XH') == str(i // 2 + 1)
        assert re.fullmatch(r'[0-9A-F]{32}', splite[i - i % 2].get('VALUE')), 'DECK VALUE'
    assert re.fullmatch(r'[0-9A-F]{32}', keys.find('CODE').text)
else:
    assert names(root) == ['XMBH', 'GYSBH', 'MD5VALUE', 'DATATIMESTAMP', 'KHDVERSION'], names(root)
    assert re.fullmatch(r'[0-9A-F]{32}', root.find('MD5VALUE').text)
    assert re.fullmatch(r'\d{14}', root.find('DATATIMESTAMP').text)
sys.stdout.buffer.write(text)
