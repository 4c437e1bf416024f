#include "arguments.h"

#include <cstring>

namespace {

// The toolkit's options that only choose the display or how the window is
// shown, and cannot name a file to read or code to load. Everything else the
// toolkit would take from the command line stays out of its reach; -visual
// too, as the toolkit crashes on an id that the display does not have.
struct DisplayOption
{
    const char* name;
    bool takesValue;
    bool geometryValue;
};

constexpr DisplayOption kDisplayOptions[] = {
    {"-display", true, false},
    {"-geometry", true, true},
    {"-qwindowgeometry", true, true},
    {"-title", true, false},
    {"-qwindowtitle", true, false},
    {"-name", true, false},
    {"-reverse", false, false},
    {"-nograb", false, false},
    {"-dograb", false, false},
};

const DisplayOption* FindDisplayOption(const char* arg)
{
    if (arg[0] != '-')
        return nullptr;
    // The toolkit accepts every option with one dash or two.
    if (arg[1] == '-')
        ++arg;
    for (const DisplayOption& option : kDisplayOptions)
        if (std::strcmp(arg, option.name) == 0)
            return &option;
    return nullptr;
}

bool IsGeometry(const char* value)
{
    return value[std::strspn(value, "0123456789x+-")] == '\0';
}

bool AcceptsValue(const DisplayOption& option, const char* value)
{
    if (std::strcmp(value, "--") == 0)
        return false;
    if (value[0] != '-')
        return true;
    return option.geometryValue && IsGeometry(value);
}

} // namespace

CommandLine SplitCommandLine(int argc, char** argv)
{
    CommandLine line;
    if (argc > 0)
        line.toolkit.push_back(argv[0]);
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
            continue;
        }
        const DisplayOption* option = options ? FindDisplayOption(arg) : nullptr;
        if (option == nullptr) {
            line.files.push_back(arg);
        } else if (!option->takesValue) {
            line.toolkit.push_back(arg);
        } else if (i + 1 < argc && AcceptsValue(*option, argv[i + 1])) {
            line.toolkit.push_back(arg);
            line.toolkit.push_back(argv[++i]);
        } else {
            line.files.push_back(arg);
        }
    }
    line.toolkit.push_back(nullptr);
    return line;
}
