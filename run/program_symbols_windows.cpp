// The program file's own function symbols (its COFF symbol table) and line
// tables, read from the file at the first fault into pages of their own: the
// linker leaves both in the program file, and GCC's library that reads line
// tables is not built for this target. A program file without them
// (stripped) gives no names, or line 0, as the error file does wherever no
// line is known.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "run/program_symbols_windows.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "run/line_program.h"

namespace {

// The function symbols of the program file, read at the first look.
struct FunctionSymbol {
    std::uint32_t start = 0;  // relative to the image's base
    const char* name = nullptr;
};
struct SymbolTable {
    bool loaded = false;
    FunctionSymbol* symbols = nullptr;
    std::size_t count = 0;
    // The line tables, and how far the image lies from where they place it.
    const unsigned char* lines = nullptr;
    std::size_t linesBytes = 0;
    std::uintptr_t loadedBase = 0;
    std::uint64_t linkedBase = 0;
};
SymbolTable symbolTable;

// Memory that no heap the fault may have broken hands out; never given back.
void* freshPages(std::size_t bytes) {
    return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

bool readAtOffset(HANDLE file, std::uint32_t offset, void* into, std::uint32_t count) {
    OVERLAPPED at{};
    at.Offset = offset;
    DWORD got = 0;
    return ::ReadFile(file, into, count, &got, &at) != 0 && got == count;
}

std::uint32_t little32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The COFF symbol table that the linker leaves at the end of the file:
// 18-byte records, then the table of long names.
constexpr std::uint32_t kSymbolBytes = 18;
constexpr std::uint16_t kFunctionType = 0x20;
constexpr std::uint8_t kExternalClass = 2;
constexpr std::uint8_t kStaticClass = 3;

// The records and the names after them, read from the program file into
// pages of their own; null when the file cannot be read.
unsigned char* readSymbolRecords(const IMAGE_FILE_HEADER& header, std::uint32_t& namesBytes) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return nullptr;
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const std::uint32_t recordBytes = header.NumberOfSymbols * kSymbolBytes;
    unsigned char sizeField[4];
    unsigned char* records = nullptr;
    if (readAtOffset(file, header.PointerToSymbolTable + recordBytes, sizeField, 4)) {
        namesBytes = little32(sizeField);
        // One byte more, for a NUL behind the last name.
        records = static_cast<unsigned char*>(freshPages(recordBytes + namesBytes + 1));
        if (records != nullptr &&
            !readAtOffset(file, header.PointerToSymbolTable, records, recordBytes + namesBytes)) {
            records = nullptr;
        }
    }
    ::CloseHandle(file);
    return records;
}

// The name of a record: in the table of long names, or its own eight bytes,
// which are not ended by a NUL and so are moved up one byte to make room for
// one (over the first byte of the value, read by then).
const char* nameOfRecord(unsigned char* record, const char* names, std::uint32_t namesBytes) {
    if (little32(record) == 0) {
        const std::uint32_t offset = little32(record + 4);
        return offset < namesBytes ? names + offset : "";
    }
    std::memmove(record + 1, record, 8);
    record[9] = '\0';
    return reinterpret_cast<const char*>(record + 1);
}

// The section whose name, short or in the table of long names ("/4"), is `wanted`.
const IMAGE_SECTION_HEADER* sectionNamed(const IMAGE_FILE_HEADER& header,
                                         const IMAGE_SECTION_HEADER* sections, const char* names,
                                         std::uint32_t namesBytes, std::string_view wanted) {
    for (WORD i = 0; i < header.NumberOfSections; ++i) {
        const auto* shortName = reinterpret_cast<const char*>(sections[i].Name);
        std::string_view name(shortName, strnlen(shortName, IMAGE_SIZEOF_SHORT_NAME));
        if (name.size() > 1 && name[0] == '/') {
            std::uint32_t offset = 0;
            for (char c : name.substr(1))
                offset = offset * 10 + static_cast<std::uint32_t>(c - '0');
            if (offset >= namesBytes) continue;
            name = std::string_view(names + offset);
        }
        if (name == wanted) return &sections[i];
    }
    return nullptr;
}

// The line tables as the file holds them, read into pages of their own.
void loadLineTables(const IMAGE_NT_HEADERS& nt, const char* names, std::uint32_t namesBytes) {
    const IMAGE_SECTION_HEADER* section =
        sectionNamed(nt.FileHeader, IMAGE_FIRST_SECTION(&nt), names, namesBytes, ".debug_line");
    if (section == nullptr || section->SizeOfRawData == 0) return;
    const std::uint32_t bytes = std::min(section->SizeOfRawData, section->Misc.VirtualSize);
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return;
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    auto* lines = static_cast<unsigned char*>(freshPages(bytes));
    if (lines != nullptr && readAtOffset(file, section->PointerToRawData, lines, bytes)) {
        symbolTable.lines = lines;
        symbolTable.linesBytes = bytes;
        symbolTable.linkedBase = nt.OptionalHeader.ImageBase;
    }
    ::CloseHandle(file);
}

}  // namespace

void loadProgramSymbols() {
    if (symbolTable.loaded) return;
    symbolTable.loaded = true;
    const auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_FILE_HEADER& header = nt->FileHeader;
    if (header.PointerToSymbolTable == 0 || header.NumberOfSymbols == 0) return;
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    std::uint32_t namesBytes = 0;
    unsigned char* records = readSymbolRecords(header, namesBytes);
    auto* symbols =
        static_cast<FunctionSymbol*>(freshPages(header.NumberOfSymbols * sizeof(FunctionSymbol)));
    if (records == nullptr || symbols == nullptr) return;
    char* names = reinterpret_cast<char*>(records + header.NumberOfSymbols * kSymbolBytes);
    names[namesBytes] = '\0';
    symbolTable.loadedBase = reinterpret_cast<std::uintptr_t>(base);
    loadLineTables(*nt, names, namesBytes);
    std::size_t count = 0;
    for (std::uint32_t i = 0; i < header.NumberOfSymbols; ++i) {
        unsigned char* record = records + i * kSymbolBytes;
        const auto section = static_cast<std::int16_t>(record[12] | record[13] << 8);
        const auto type = static_cast<std::uint16_t>(record[14] | record[15] << 8);
        const std::uint8_t storage = record[16];
        const std::uint32_t value = little32(record + 8);
        const bool function = (type & 0x30) == kFunctionType &&
                              (storage == kExternalClass || storage == kStaticClass);
        if (function && section > 0 && section <= header.NumberOfSections) {
            symbols[count].start = sections[section - 1].VirtualAddress + value;
            symbols[count].name = nameOfRecord(record, names, namesBytes);
            ++count;
        }
        i += record[17];  // its auxiliary records
    }
    symbolTable.symbols = symbols;
    symbolTable.count = count;
}

// The one that starts closest below it.
const char* functionAt(std::uintptr_t address) {
    const auto base = reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
    if (address < base) return nullptr;
    const std::uintptr_t offset = address - base;
    const FunctionSymbol* best = nullptr;
    for (std::size_t i = 0; i < symbolTable.count; ++i) {
        const FunctionSymbol& symbol = symbolTable.symbols[i];
        if (symbol.start <= offset && (best == nullptr || symbol.start > best->start))
            best = &symbol;
    }
    return best != nullptr ? best->name : nullptr;
}

int lineAt(std::uintptr_t address) {
    if (symbolTable.lines == nullptr || address < symbolTable.loadedBase) return 0;
    const std::uint64_t linked = address - symbolTable.loadedBase + symbolTable.linkedBase;
    return lineAtAddress(symbolTable.lines, symbolTable.linesBytes, linked);
}
