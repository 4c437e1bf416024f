#ifndef VEXILO_ARGUMENTS_H
#define VEXILO_ARGUMENTS_H

#include <vector>

// The viewer's command line, split before the toolkit sees any of it.
struct CommandLine
{
    // argv[0] and the display options with their values, in order, then a
    // null pointer: the argument vector for QApplication, whose count is
    // toolkit.size() - 1.
    std::vector<char*> toolkit;
    // Every other argument, in order: the data files.
    std::vector<char*> files;
};

// Splits argv (argc entries). Only the toolkit's display options go to the
// toolkit: -display, -geometry, -qwindowgeometry, -title, -qwindowtitle and
// -name with the argument after them, and -reverse, -nograb and -dograb;
// each also with two dashes. Every other argument is a data file, the
// toolkit's options that load plugins or read files (-platform,
// -platformpluginpath, -plugin, -style, -stylesheet, -qwindowicon, ...) and
// -visual (which crashes the toolkit on an unknown id) too.
// The first "--" ends the options and is itself dropped: everything after it
// is a data file. An option whose value is missing is a data file; so is one
// whose value starts with '-' (the toolkit could take that value for an
// option of its own), except a -geometry value made of digits, 'x', '+' and
// '-' only.
CommandLine SplitCommandLine(int argc, char** argv);

#endif
