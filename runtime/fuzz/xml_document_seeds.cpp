// Writes the seeds of xml_document_fuzz (runtime/fuzz/seeds/
// xml_document_fuzz): a document with a declared entity, sections, a
// comment and a processing instruction written back in UTF-8 and
// Shift_JIS, and a text full of syntax errors.
#include "runtime/string/text_encoding.h"
#include "runtime/tests/xml_document_helpers.h"
#include "runtime/xml/xml_document.h"
#include "testing/seed_folder.h"

int main(int argc, char** argv) {
    nbx_test::SeedFolder seeds(argc, argv);
    if (seeds.Usage())
        return seeds.Status();
    SSystem::SXMLDocument document;
    xml_test::RecordingSink sink;
    if (xml_test::ReadBytes(document,
                            "<!DOCTYPE s [<!ENTITY n \"名前\">]>"
                            "<setup version=\"1.01\" flags=\"a|b, c\">"
                            "<directory path=\"C:\\Games\\&n;\" created=\"1\">"
                            "<file path=\"game.exe\" size=\"0x10\"/><!-- 注記 -->"
                            "<note>a b&amp;c &#x41;\n日本語</note><![CDATA[x]]]]><![CDATA[>y]]>"
                            "</directory><e k=\"&#32;v&#10;\"/><?pi?></setup>",
                            &sink) != 0)
        return 1;
    seeds.Write("written_utf8", xml_test::WriteBytes(document));
    seeds.Write("written_sjis",
                "<?xml version=\"1.0\" encoding=\"shift_jis\"?>\r\n" +
                    xml_test::WriteNodeBytes(document, 0, SSystem::kEncodingShiftJIS));
    seeds.Write("errors", "<a b c=\"1\"><-x/><y></z></a</a><!-- x");
    return seeds.Status();
}
