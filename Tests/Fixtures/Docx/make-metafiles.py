#!/usr/bin/python3
# Writes word-metafiles.docx: a Word document whose two pictures are Windows metafiles, as Word keeps drawings
# and the previews of embedded objects: an EMF picture in a DrawingML drawing and a WMF preview of an object
# in VML. The metafiles are written here by hand (metafile.emf, metafile.wmf): a 40 x 20 green rectangle each.
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def emf():
    # EMR_CREATEBRUSHINDIRECT (solid green), EMR_SELECTOBJECT, EMR_RECTANGLE, EMR_EOF after the header.
    records = [
        struct.pack("<IIIIII", 39, 24, 1, 0, 0x0000A040, 0),
        struct.pack("<III", 37, 12, 1),
        struct.pack("<IIiiii", 43, 24, 0, 0, 39, 19),
        struct.pack("<IIIII", 14, 20, 0, 16, 20),
    ]
    header_size = 108
    size = header_size + sum(len(r) for r in records)
    header = struct.pack("<II", 1, header_size)
    header += struct.pack("<iiii", 0, 0, 39, 19)  # bounds, device units
    header += struct.pack("<iiii", 0, 0, 1058, 529)  # frame, 0.01 mm
    header += struct.pack("<IIII", 0x464D4520, 0x10000, size, len(records) + 1)
    header += struct.pack("<HHIII", 2, 0, 0, 0, 0)  # handles, reserved, description, palette entries
    header += struct.pack("<iiii", 1024, 768, 271, 203)  # device in pixels and in millimetres
    header += struct.pack("<III", 0, 0, 0)  # no pixel format, no OpenGL
    header += struct.pack("<ii", 270933, 203200)  # device in micrometres
    assert len(header) == header_size
    return header + b"".join(records)


def wmf():
    def record(function, *words):
        return struct.pack("<IH", 3 + len(words), function) + b"".join(struct.pack("<h", w) for w in words)

    records = [
        record(0x020B, 0, 0),  # META_SETWINDOWORG y, x
        record(0x020C, 20, 40),  # META_SETWINDOWEXT y, x
        struct.pack("<IHHIH", 7, 0x02FC, 0, 0x0000A040, 0),  # META_CREATEBRUSHINDIRECT solid green
        record(0x012D, 0),  # META_SELECTOBJECT
        record(0x041B, 20, 40, 0, 0),  # META_RECTANGLE bottom, right, top, left
        record(0x0000),  # META_EOF
    ]
    body = b"".join(records)
    largest = max(len(r) for r in records) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 1, largest, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 40, 20, 96, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    return placeable + struct.pack("<H", checksum) + header + body


CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Default Extension="emf" ContentType="image/x-emf"/>
<Default Extension="wmf" ContentType="image/x-wmf"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>"""

PACKAGE_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>"""

DOCUMENT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.emf"/>
<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image2.wmf"/>
</Relationships>"""

DOCUMENT = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"
 xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
 xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"
 xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"
 xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office"><w:body>
<w:p><w:r><w:t>Before the drawing</w:t></w:r></w:p>
<w:p><w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="381000" cy="190500"/>
<wp:docPr id="1" name="Picture 1"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">
<pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="image1.emf"/><pic:cNvPicPr/></pic:nvPicPr>
<pic:blipFill><a:blip r:embed="rId4"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>
<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="381000" cy="190500"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>
</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>
<w:p><w:r><w:t xml:space="preserve">A chart as an object: </w:t></w:r><w:r><w:object w:dxaOrig="600" w:dyaOrig="300">
<v:shape id="_x0000_i1025" type="#_x0000_t75" style="width:30pt;height:15pt" o:ole=""><v:imagedata r:id="rId5" o:title=""/></v:shape>
</w:object></w:r></w:p>
<w:p><w:r><w:t>After the object</w:t></w:r></w:p>
<w:sectPr/></w:body></w:document>"""


def main():
    emf_bytes, wmf_bytes = emf(), wmf()
    with open(os.path.join(HERE, "metafile.emf"), "wb") as f:
        f.write(emf_bytes)
    with open(os.path.join(HERE, "metafile.wmf"), "wb") as f:
        f.write(wmf_bytes)
    # Fixed times, so the package is the same byte for byte every time it is written.
    with zipfile.ZipFile(os.path.join(HERE, "word-metafiles.docx"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS),
                           ("word/_rels/document.xml.rels", DOCUMENT_RELS), ("word/document.xml", DOCUMENT),
                           ("word/media/image1.emf", emf_bytes), ("word/media/image2.wmf", wmf_bytes)]:
            z.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), data)


if __name__ == "__main__":
    main()
