#!/usr/bin/env python3
"""Makes a presentation as the Windows program writes one, from the format's
description and nothing else: a Windows program image in front (a fake PE
file, "MZ"), the items, and a directory block whose keys are lower-cased
full Windows paths in code page 936 (GBK), like its titles, keywords, site
root, home page name and the options record's texts, all scrambled with
start and restart values of the caller's choice.

The site has a Chinese folder name with a space and capitals, Chinese file
names with characters whose second GBK byte is "\\" (淺) or a capital letter
(圖), a frameset, its home page in a sub-folder of the compiled tree (an
additional folder lies beside it), pages that declare gb2312 or gbk and one
that declares no charset, and a file stored as it is.

Items are compressed with the program's own LH5 encoder (`--pack-item` of
the program named by --packer); without one every file is stored as it is.

  windows_presentation.py OUT [--packer QUILLORA] [--start N] [--restart N]
                              [--expect DIR]

--expect DIR writes the files as the site's folder should come back out:
each file at its key's path below c:\\my site, in UTF-8 and lower case, its
bytes unchanged. Imported, build() returns the same as a manifest."""
import argparse
import os
import struct
import subprocess
import tempfile

SIGNATURE = 0x012A51EF
DRIVE_FOLDER = "C:\\My Site"            # deepest folder holding every file
SITE_ROOT = DRIVE_FOLDER + "\\产品 Guide"  # the home page's folder, as the disk spells it
HOME_PAGE = "Index.htm"
LOGO = SITE_ROOT + "\\Images\\Logo.BMP"  # as typed in the options dialog
TARGET_FRAME = "正文"
ENCRYPTION_KEY = "密钥Key"
HELP_FILE = "帮助.chm"
EMAIL_FROM = "反馈 <feedback@example.cn>"
SMTP_SERVER = "mail.example.cn"
IDENTIFIER = bytes(range(0xB0, 0xC0))
GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
       b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
# The Windows program stores these extensions as they are.
UNCOMPRESSED = (".bmp", ".gif", ".jpg", ".zip")


def gbk(text):
    return text.encode("gbk")


def percent_gbk(text):
    """A name as a page may write it: every byte of its GBK form %-encoded."""
    return "".join("%%%02X" % b for b in gbk(text))


def page(title, body, charset=None, keywords=None):
    head = "<html><head>"
    if charset:
        head += '<meta http-equiv="Content-Type" content="text/html; charset=%s">' % charset
    head += "<title>%s</title>" % title
    if keywords:
        head += '<meta name="keywords" content="%s">' % keywords
    head += "</head>"
    return gbk(head + body + "</html>\r\n")


def site_files():
    """(Windows path as on disk, content, title, keywords, frameset) in the
    order the compile walks them: the site folder first, depth first, then
    the additional folder."""
    manual = "".join("第%d章 说明书 Chapter %d: 产品的安装和使用。\r\n" % (i, i) for i in range(1, 120))
    bitmap = b"BM" + struct.pack("<IHHI", 70, 0, 0, 62) + bytes(range(256)) * 2
    return [
        (SITE_ROOT + "\\Index.htm",
         page("产品指南", '<frameset cols="30%,*"><frame src="目录.htm" name="菜单">'
              '<frame src="docs/Page2.htm" name="正文"></frameset>',
              charset="gb2312", keywords="产品, 指南"),
         "产品指南", "产品, 指南", True),
        (SITE_ROOT + "\\目录.htm",
         page("目录", '<body><a href="docs/Page2.htm" target="正文">第二页</a><br>'
              '<a href="淺色/圖表 Chart.htm" target="正文">圖表</a><br>'
              '<a href="docs/Manual 说明.txt">说明书</a><br>'
              '<img src="Images/Logo.BMP"><link rel="stylesheet" href="../Shared/Style.CSS"></body>',
              charset="gb2312"),
         "目录", "", False),
        # No charset: GBK, as the Windows viewer showed it. Its frames are
        # named as the Windows viewer took links: "\\" and "..\\" with raw
        # GBK bytes, and a name %-encoded in GBK.
        (SITE_ROOT + "\\docs\\Page2.htm",
         page("第二页", "<body><p>这一页没有声明字符集。价格：一百元。</p>"
              '<iframe src="..\\淺色\\圖表 Chart.htm"></iframe>'
              '<iframe src="%s"></iframe></body>' % percent_gbk("第三页.htm")),
         "第二页", "", False),
        (SITE_ROOT + "\\docs\\第三页.htm",
         page("第三页", "<body><p>第三页的说明。</p></body>", charset="gb2312"),
         "第三页", "", False),
        (SITE_ROOT + "\\docs\\Manual 说明.txt", gbk(manual), "", "", False),
        (SITE_ROOT + "\\Images\\Logo.BMP", bitmap, "", "", False),
        (SITE_ROOT + "\\淺色\\圖表 Chart.htm",
         page("圖表 Chart", '<body><p>淺色的圖表。</p><img src="Chart.GIF"></body>', charset="gbk",
              keywords="圖表"),
         "圖表 Chart", "圖表", False),
        (SITE_ROOT + "\\淺色\\Chart.GIF", GIF, "", "", False),
        (DRIVE_FOLDER + "\\Shared\\Style.CSS", b"body { font-family: SimSun; color: #333 }\r\n", "", "", False),
    ]


def key_of(path):
    """The lower-cased full path: only A-Z change. Lowering the text before
    encoding it leaves every byte of a double-byte character alone, as the
    Windows program does (圖 is 88 44, and 44 is "D")."""
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in path)


def pe_image():
    """A Windows program image in front of the items: a DOS header whose
    e_lfanew points at a PE header, a DOS stub and padding."""
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<HHHHHHHHHHHHH", dos, 2, 0x90, 3, 0, 4, 0, 0xFFFF, 0, 0xB8, 0, 0, 0, 0x40, 0)
    struct.pack_into("<I", dos, 0x3C, 0x80)
    stub = b"\x0e\x1f\xba\x0e\x00\xb4\x09\xcd\x21\xb8\x01\x4c\xcd\x21This program cannot be run in DOS mode.\r\r\n$"
    image = bytes(dos) + stub
    image += bytes(0x80 - len(image))
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x14C, 0, 0x3F000000, 0, 0, 0xE0, 0x818E)
    optional = struct.pack("<HBB", 0x10B, 5, 0) + bytes(0xE0 - 4)
    image += coff + optional
    return image + bytes(4096 - len(image))


class Scrambler:
    def __init__(self, start, restart):
        self.mask = start
        self.restart = restart

    def scramble(self, data):
        out = bytearray()
        for b in data:
            out.append(b ^ self.mask)
            self.mask = self.restart if self.mask == 0xFF else self.mask + 1
        return bytes(out)


def counted(data):
    return struct.pack("<i", len(data)) + data


def c_text(data):
    return struct.pack("<H", len(data) + 1) + data + b"\0"


def options_record(s):
    flags = bytes([1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0])
    record = flags + struct.pack("<ii", 800, 600) + bytes(10)
    record += c_text(b"") + c_text(b"") + c_text(gbk(TARGET_FRAME))
    for text in (ENCRYPTION_KEY, HELP_FILE, EMAIL_FROM):
        record += counted(s.scramble(gbk(text)))
    return record + bytes([0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0])


def packed(content, packer):
    """The item for a file that goes through the compressor: an LH5 item, or
    the bytes themselves when they would not shrink."""
    if not packer or len(content) < 22:
        return content
    with tempfile.TemporaryDirectory() as tmp:
        source, item = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(source, "wb") as f:
            f.write(content)
        subprocess.run([packer, "--pack-item", source, item], check=True, capture_output=True)
        with open(item, "rb") as f:
            return f.read()


def build(out, packer=None, start=0x3C, restart=0x80):
    """Writes the presentation to `out` and returns its manifest: for every
    file its Windows path, the key as the reader should give it (UTF-8,
    "/c:/..."), its path below c:\\my site and its bytes."""
    data = bytearray(pe_image())
    entries = []
    manifest = []
    for path, content, title, keywords, frameset in site_files():
        raw = path.lower().endswith(UNCOMPRESSED)
        item = content if raw else packed(content, packer)
        entries.append((gbk(key_of(path)), len(data), len(item), title, keywords, frameset, raw))
        data += item
        key = key_of(path)
        manifest.append({
            "windows": path,
            "key": "/" + key.replace("\\", "/"),
            "relative": key[len(DRIVE_FOLDER) + 1:].replace("\\", "/"),
            "content": content,
            "title": title,
            "stored_raw": raw,
        })
    directory_offset = len(data)
    s = Scrambler(start, restart)
    block = struct.pack("<i", len(entries))
    for key, offset, size, title, keywords, frameset, raw in entries:
        block += counted(s.scramble(key))
        block += struct.pack("<III", offset, size, 0)
        block += counted(s.scramble(gbk(title))) + counted(s.scramble(gbk(keywords)))
        block += bytes([1 if frameset else 0, 0, 1 if raw else 0])
    block += struct.pack("<I", 0)
    for text in (HOME_PAGE, SITE_ROOT, SMTP_SERVER, "", LOGO):
        block += counted(s.scramble(gbk(text)))
    block += struct.pack("<I", 0)  # splash time
    block += struct.pack("<I", 0)  # no interface translation
    block += options_record(s)
    block += struct.pack("<IB", 0, 0) + IDENTIFIER
    block += struct.pack("<I", 0)  # reserved list
    block += struct.pack("<IB", 0, 0)
    data += block + struct.pack("<II", directory_offset, SIGNATURE)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.chmod(tmp, 0o755)
    os.replace(tmp, out)
    return manifest


def write_expected(manifest, folder):
    for f in manifest:
        path = os.path.join(folder, f["relative"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(f["content"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--packer", help="a quillora program, whose --pack-item makes the LH5 items")
    parser.add_argument("--start", type=lambda v: int(v, 0), default=0x3C)
    parser.add_argument("--restart", type=lambda v: int(v, 0), default=0x80)
    parser.add_argument("--expect", help="write the files as they should come back out below this folder")
    args = parser.parse_args()
    manifest = build(args.out, args.packer, args.start, args.restart)
    if args.expect:
        write_expected(manifest, args.expect)


if __name__ == "__main__":
    main()
