#include "data_folder.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

bool graphics_here()
{
    const DWORD attributes = GetFileAttributesW(L"graphics.dat");
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The running program's folder with its closing backslash ("C:\" stays a
// root, not the drive's current folder); empty when it cannot be told.
std::wstring program_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768)  // the longest path Windows has
            return {};
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void current_folder(char *folder, std::size_t size)
{
    folder[0] = '\0';
    const DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0)
        return;
    std::wstring name(need, L'\0');
    const DWORD n = GetCurrentDirectoryW(need, &name[0]);
    if (n == 0 || n >= need)
        return;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name.data(), int(n), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return;
    std::string utf8(std::size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.data(), int(n), &utf8[0], bytes, nullptr, nullptr);
    // A name too long is cut short at a whole character.
    std::size_t keep = utf8.size() < size ? utf8.size() : size - 1;
    while (keep > 0 && keep < utf8.size() && (utf8[keep] & 0xC0) == 0x80)
        keep--;
    std::memcpy(folder, utf8.data(), keep);
    folder[keep] = '\0';
}

}  // namespace

void enter_data_folder(char *folder, std::size_t size)
{
    if (size == 0)
        return;
    if (!graphics_here()) {
        const std::wstring beside_program = program_folder();
        if (!beside_program.empty())
            SetCurrentDirectoryW(beside_program.c_str());
    }
    current_folder(folder, size);
}
