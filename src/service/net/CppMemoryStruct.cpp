#include "service/net/CppMemoryStruct.h"

#include <cstdlib>
#include <cstring>
#include <limits>

CppMemoryStruct::CppMemoryStruct() : memory(static_cast<char*>(std::malloc(1)))
{
    if (memory)
        memory[0] = '\0';
}

CppMemoryStruct::~CppMemoryStruct()
{
    std::free(memory);
}

bool CppMemoryStruct::append(const char* data, std::size_t count)
{
    if (!memory || count > std::numeric_limits<std::size_t>::max() - size - 1)
        return false;
    char* grown = static_cast<char*>(std::realloc(memory, size + count + 1));
    if (!grown)
        return false;
    memory = grown;
    std::memcpy(memory + size, data, count);
    size += count;
    memory[size] = '\0';
    return true;
}

std::size_t CppWriteMemoryCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp)
{
    if (nmemb != 0 && size > std::numeric_limits<std::size_t>::max() / nmemb)
        return 0;
    const std::size_t count = size * nmemb;
    auto* buffer = static_cast<CppMemoryStruct*>(userp);
    return buffer->append(static_cast<const char*>(contents), count) ? count : 0;
}
