#pragma once

#include <iconv.h>
#include <string>

// Text and small-file helpers shared by the game services and the gesture
// interface. File names are relative to the program folder.

// Converts `text` in place through a descriptor the caller opened with
// iconv_open (either direction between "utf-8" and "gbk"). Returns 0 on
// success and -1 on failure (text unchanged, failure logged). Always closes
// a valid descriptor; a failed iconv_open result is only reported.
int GBKToUTF8_T(std::string& text, iconv_t descriptor);

// A copy with every '\' turned into '/'.
std::string ReplaceBackslash(const std::string& text);

// Folder of the running program with '/' separators and a trailing '/'.
std::string GetExeDirectory();

// UTF-8 to the system's narrow encoding. That encoding is UTF-8 here, so the
// text stays as it is; always 0.
int UTF8ToAnsi(std::string& text);

// The file's text with "\r\n" read as "\n", up to its first zero byte;
// "" (and the log line "open file error.") when it cannot be opened or is
// not a regular file (a folder, a pipe, a device).
std::string ReadFileText(const std::string& fileName);

bool IsFileExist(const std::string& fileName);

// Replaces the file with the text up to its first zero byte, "\n" written
// as "\r\n", through writeFileAtomically: the file is always the old text or
// the new one. False (and, after the reason, the log line "save file error!")
// on failure, the file unchanged.
bool SaveFileText(const std::string& text, const std::string& fileName);
