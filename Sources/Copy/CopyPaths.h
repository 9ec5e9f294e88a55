#pragma once

#include <QString>

#include <string>

// Paths as the file system's bytes, and how the copy engine shows them in its log lines.
namespace CopyPaths {

// A path's bytes as log text, escaped.
QString shown(const std::string &bytes);
QString errnoText(int code);
// Where an error met a file: reading it at the source, listing a source folder, writing its copy.
enum class ErrorAt { sourceFile, sourceFolder, archive };
// The system's text for the errors that say nothing of the file by themselves (an input/output error,
// an invalid argument), followed by what they mean for it and what stays; the plain text for others.
QString errnoTextFor(int code, ErrorAt at);
std::string joined(const std::string &dir, const std::string &name);
std::string parentOf(const std::string &path);
// The parent of a path below a root; "" for one directly inside it.
std::string parentRel(const std::string &rel);
std::string baseOf(const std::string &path);
// Without ".", "..", doubled or trailing slashes; links are not resolved.
std::string lexicalPath(const std::string &path);
// The path with links resolved, or its lexical form when it cannot be resolved.
std::string realPathOr(const std::string &path);
// True when `inner` is `outer` or lies below it.
bool within(const std::string &inner, const std::string &outer);
// ".DS_Store" and partial files are never backed up.
bool isSkippedName(const char *name);

} // namespace CopyPaths
