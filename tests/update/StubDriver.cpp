// A stand-in for the web-mail driver library: the five exports (or four, when
// built with STUB_LACKS_SENDMAIL) and a version to tell two builds apart.

#include <cstdint>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT int StubVersion()
{
    return STUB_VERSION;
}

STUB_EXPORT void *CreateForm(std::uintptr_t)
{
    return nullptr;
}

STUB_EXPORT std::uint8_t CheckMail()
{
    return 1;
}

#ifndef STUB_LACKS_SENDMAIL
STUB_EXPORT std::uint8_t SendMail(std::int32_t)
{
    return 1;
}
#endif

STUB_EXPORT void FreeForm()
{
}

STUB_EXPORT void VisibleForm(std::uint8_t)
{
}
