// The benchmarks' XML document: about 10 MB of UTF-8 in an
// installation-log-like layout that is both deep (chains of nested
// directories) and wide (folders with hundreds of files), with attribute
// paths, Japanese names, text runs, character references and comments.
// Built with the base library's element tree from a fixed seed, so every
// benchmark that includes this header measures the same bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <random>
#include <string>

#include "base/encoding/encoding.h"
#include "base/file/file_object.h"
#include "base/xml/description.h"
#include "bench/bench_check.h"
#include "testing/memory_file_object.h"

namespace xml_fixture {

inline constexpr std::size_t kDocumentBytes = 10u << 20;

class Maker {
public:
    Maker() : random_(20240607u) {}

    // The document: one "setup" element holding directory trees until the
    // text reaches the wanted size.
    std::unique_ptr<EDescription> Document(std::size_t bytes) {
        auto document = std::make_unique<EDescription>();
        EDescription* setup = Element(u"setup");
        setup->SetAttrString(u"version", u"1.01");
        std::size_t written = 0;
        while (written < bytes) {
            EDescription* section = Directory(0);
            nbx_test::MemoryFileObject sink;
            BenchRequire(section->WriteDescription(sink, 1, EDescription::kModeXML,
                                                   NBX_ENCODING_UTF8) == NBX_SUCCESS,
                         "WriteDescription");
            written += sink.Bytes().size();
            setup->AddContent(section);
        }
        document->AddContent(setup);
        return document;
    }

private:
    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(random_); }

    static EDescription* Element(const char16_t* tag) {
        EDescription* node = new EDescription();
        node->SetTag(tag);
        return node;
    }

    std::u16string Word() {
        static const char16_t* const kWords[] = {
            u"data",     u"voice",  u"image",  u"script", u"system", u"セーブ", u"音声",
            u"背景",     u"立ち絵", u"config", u"movie",  u"bgm",    u"se",     u"font",
            u"シナリオ", u"effect", u"キツネ", u"common", u"event",  u"chara"};
        return kWords[Pick(sizeof(kWords) / sizeof(kWords[0]))];
    }

    EDescription* File() {
        EDescription* file = Element(u"file");
        std::u16string name = Word();
        name += u'_';
        name += static_cast<char16_t>(u'0' + Pick(10));
        name += Pick(2) ? u".dat" : u".ogg";
        file->SetAttrString(u"path", name.c_str());
        if (Pick(4) == 0)
            file->SetAttrInteger(u"size", static_cast<int>(Pick(1u << 30)));
        if (Pick(8) == 0) {
            EDescription* note = new EDescription();
            std::u16string text = u"更新 ";
            text += Word();
            text += u" & <";
            text += Word();
            text += u"> \"";
            text += Word();
            text += u"\" ok";
            note->SetText(text.c_str());
            file->AddContent(note);
        }
        return file;
    }

    // Wide folders near the top, deep chains of small folders below.
    EDescription* Directory(int depth) {
        EDescription* directory = Element(u"directory");
        std::u16string path = depth == 0 ? u"C:\\Games\\くもまどのキツネ\\" : u"";
        path += Word();
        if (Pick(3) == 0) {
            path += u'\\';
            path += Word();
        }
        directory->SetAttrString(u"path", path.c_str());
        if (Pick(5) == 0)
            directory->SetAttrString(u"created", u"1");
        const u32 files = depth < 2 ? 50 + Pick(250) : Pick(6);
        for (u32 i = 0; i < files; ++i)
            directory->AddContent(File());
        if (depth < 40) {
            const u32 folders = depth < 2 ? 1 + Pick(3) : Pick(10) < 9 ? 1 : 0;
            for (u32 i = 0; i < folders; ++i)
                directory->AddContent(Directory(depth + 1));
        }
        if (Pick(6) == 0) {
            EDescription* comment = Element(u"!--");
            comment->SetText(u"!-- 自動生成 -->");
            directory->AddContent(comment);
        }
        return directory;
    }

    std::mt19937 random_;
};

// The document as a tree and as the UTF-8 text (with declaration) that the
// element tree writes of it; built once, on first use.
struct Fixture {
    std::unique_ptr<EDescription> tree;
    std::string text;
};

inline const Fixture& Document() {
    static const Fixture fixture = [] {
        Fixture f;
        f.tree = Maker().Document(kDocumentBytes);
        nbx_test::MemoryFileObject sink;
        BenchRequire(f.tree->WriteDescription(sink, 0, EDescription::kModeDeclared,
                                              NBX_ENCODING_UTF8) == NBX_SUCCESS,
                     "WriteDescription");
        f.text = sink.Text();
        return f;
    }();
    return fixture;
}

}  // namespace xml_fixture
