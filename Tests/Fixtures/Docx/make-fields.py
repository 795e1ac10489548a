# Writes word-fields.docx: libreoffice-full.docx with its one hyperlink rewritten as a complex HYPERLINK
# field (begin, instruction, separate, result, end, as Word writes links pasted from the web). Run from this
# folder: python3 make-fields.py
import zipfile

source, target = "libreoffice-full.docx", "word-fields.docx"
with zipfile.ZipFile(source) as package:
    parts = {name: package.read(name) for name in package.namelist()}

document = parts["word/document.xml"].decode("utf-8")
link = '<w:hyperlink r:id="rId2"><w:r><w:rPr><w:rStyle w:val="InternetLink"/></w:rPr><w:t>site guide</w:t></w:r></w:hyperlink>'
field = ('<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
         '<w:r><w:instrText xml:space="preserve"> HYPERLINK "https://example.org/guide_(v2)" </w:instrText></w:r>'
         '<w:r><w:fldChar w:fldCharType="separate"/></w:r>'
         '<w:r><w:rPr><w:rStyle w:val="InternetLink"/></w:rPr><w:t>site guide</w:t></w:r>'
         '<w:r><w:fldChar w:fldCharType="end"/></w:r>')
assert link in document
document = document.replace(link, field)
parts["word/document.xml"] = document.encode("utf-8")

with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as package:
    for name, data in parts.items():
        package.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
