#include "RovixExports.h"

// Placeholder bodies; the driver fills them in.

void *CreateForm(std::uintptr_t)
{
    return nullptr;
}

std::uint8_t CheckMail()
{
    return 0;
}

std::uint8_t SendMail(std::int32_t)
{
    return 0;
}

void FreeForm()
{
}

void VisibleForm(std::uint8_t)
{
}
