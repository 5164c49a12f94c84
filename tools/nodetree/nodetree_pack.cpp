// nodetree_pack <document.json> <document.csb>: the binary form of a
// node-tree document, for the scene loader's "flat-buffer" entry points.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/base/JsonDocument.h"
#include "engine/cocostudio/NodeTreeBinary.h"

// Reads the whole JSON file into memory, parses it, encodes the tree into a byte string and writes
// that out. The output is opened only after parsing succeeds, so malformed input leaves an
// existing output file as it was. Exit status 2 means a wrong argument count, 1 a failed read,
// parse or write.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: nodetree_pack <document.json> <document.csb>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "nodetree_pack: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document document;
    const rapidjson::ParseResult parsed = cocos2d::parseJson(document, text);
    if (!parsed) {
        std::fprintf(stderr, "nodetree_pack: %s is not a JSON document (error %d at %d)\n", argv[1],
                     static_cast<int>(parsed.Code()), static_cast<int>(parsed.Offset()));
        return 1;
    }
    std::string bytes;
    cocos2d::encodeNodeTreeBinary(document, &bytes);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    // The explicit flush brings out errors such as a full disk here, where they can still change
    // the exit status.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
        std::fprintf(stderr, "nodetree_pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
