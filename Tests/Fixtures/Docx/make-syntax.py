# Writes word-syntax.docx: paragraphs whose text looks like Markdown (list markers, heading and quote marks,
# a setext underline and a table delimiter after line breaks, a character reference), bold that ends on a
# space or on punctuation before a letter, links inside bold and bold inside links, line breaks in
# paragraphs, items and quotes, and a table, code, a quote and a List Paragraph between the items of a list.
# Hand-written parts, as Word names them. Run from this folder: python3 make-syntax.py
import zipfile

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def run(text, props=""):
    parts = text.split("\n")
    body = '<w:br/>'.join('<w:t xml:space="preserve">%s</w:t>' % esc(p) for p in parts)
    return '<w:r>%s%s</w:r>' % ("<w:rPr>%s</w:rPr>" % props if props else "", body)


def para(*runs, style=None, num=None):
    ppr = ""
    if style:
        ppr += '<w:pStyle w:val="%s"/>' % style
    if num:
        ppr += '<w:numPr><w:ilvl w:val="%d"/><w:numId w:val="%d"/></w:numPr>' % (num[1], num[0])
    inner = "".join(r if r.startswith("<") else run(r) for r in runs)
    return "<w:p>%s%s</w:p>" % ("<w:pPr>%s</w:pPr>" % ppr if ppr else "", inner)


def link(rid, *runs):
    return '<w:hyperlink r:id="%s">%s</w:hyperlink>' % (rid, "".join(runs))


def table(rows, indent=None):
    props = '<w:tblPr><w:tblInd w:w="%d" w:type="dxa"/></w:tblPr>' % indent if indent else ""
    grid = "<w:tblGrid>%s</w:tblGrid>" % ('<w:gridCol w:w="2000"/>' * len(rows[0]))
    return "<w:tbl>%s%s%s</w:tbl>" % (props, grid, "".join(
        "<w:tr>%s</w:tr>" % "".join("<w:tc>%s</w:tc>" % para(cell) for cell in row) for row in rows))


B, I = "<w:b/>", "<w:i/>"
CODE = '<w:rStyle w:val="VerbatimChar"/>'
body = [
    para("Text that looks like Markdown", style="Heading1"),
    para("1986. A great year."),
    para("2) second"),
    para("- not an item"),
    para("+ plus"),
    para("# not a heading"),
    para("> not a quote"),
    para("Line one\n==="),
    para("Line two\n---"),
    para("| a | b |\n|---|---|"),
    para("&#91; and &amp; and AT&T"),
    para("A back\\slash, a ~tilde~, <div> and 5 * 3 = 15_"),
    para("   ***"),
    para("Issue #", style="Heading2"),
    para("5. Bug Reporting Guidelines", style="Heading2"),
    para("Emphasis that closes", style="Heading1"),
    para(run("Unable. ", B), run("Text after bold with its space inside.")),
    para(run("Unable.", B), run("Text right after bold punctuation.")),
    para(run("word"), run("(aside)", I), run("word again.")),
    para(run("x", B + CODE), run("y after bold code.")),
    para(run("see ", B), link("rId10", run("the site", B)), run(", now.", B)),
    para(link("rId10", run("link ", ""), run("bold", B), run(" inside"))),
    para("Line breaks", style="Heading1"),
    para("first line\nsecond line\n\nafter an empty line\n"),
    para("a quoted line\n# quoted hash", style="Quote"),
    para("Lists", style="Heading1"),
    para("first item\nits second line", num=(1, 0)),
    para("1. nested text", num=(1, 1)),
    para("second item", num=(1, 0)),
    para("bullet one", num=(2, 0)),
    para("> bullet two", num=(2, 0)),
    para("Blocks between items", style="Heading1"),
    para("step one", num=(3, 0)),
    table([["cell a", "cell b"], ["cell c", "cell d"]], indent=720),
    para("step two", num=(3, 0)),
    para("let x = 1;", style="SourceCode"),
    para("step three", num=(3, 0)),
    para("a quote after an item", style="Quote"),
    para("step four", num=(3, 0)),
    para("more of step four", style="ListParagraph"),
    para("step five", num=(3, 0)),
]
document = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document %s><w:body>%s</w:body></w:document>' % (W, "".join(body))

numbering = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:numbering %s>'
             '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%%1."/>'
             '<w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl><w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="bullet"/>'
             '<w:lvlText w:val="-"/><w:pPr><w:ind w:left="1440" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>'
             '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="-"/>'
             '<w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>'
             '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num><w:num w:numId="3"><w:abstractNumId w:val="0"/></w:num></w:numbering>') % W

def style(kind, sid, name, extra=""):
    return '<w:style w:type="%s" w:styleId="%s"><w:name w:val="%s"/>%s</w:style>' % (kind, sid, name, extra)

styles = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:styles %s>%s</w:styles>' % (W, "".join([
    style("paragraph", "Normal", "Normal"),
    style("paragraph", "Heading1", "heading 1", '<w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr>'),
    style("paragraph", "Heading2", "heading 2", '<w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr>'),
    style("paragraph", "Quote", "Quote", '<w:basedOn w:val="Normal"/>'),
    style("paragraph", "SourceCode", "Source Code", '<w:basedOn w:val="Normal"/>'),
    style("paragraph", "ListParagraph", "List Paragraph", '<w:basedOn w:val="Normal"/><w:pPr><w:ind w:left="720"/></w:pPr>'),
    style("character", "VerbatimChar", "Verbatim Char"),
])))

content_types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                 '<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>'
                 '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
                 '</Types>')
package_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rId1" Type="%s/officeDocument" Target="word/document.xml"/></Relationships>') % REL
document_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="%s/numbering" Target="numbering.xml"/><Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/>'
                 '<Relationship Id="rId10" Type="%s/hyperlink" Target="https://example.org/site" TargetMode="External"/></Relationships>') % (REL, REL, REL)

with zipfile.ZipFile("word-syntax.docx", "w", zipfile.ZIP_DEFLATED) as package:
    for name, data in [("[Content_Types].xml", content_types), ("_rels/.rels", package_rels), ("word/document.xml", document),
                       ("word/_rels/document.xml.rels", document_rels), ("word/numbering.xml", numbering), ("word/styles.xml", styles)]:
        package.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), data.encode("utf-8"), zipfile.ZIP_DEFLATED)
