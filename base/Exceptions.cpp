/*
 * Gives the logged class name for any caught exception: the program's own name for Exception
 * subclasses, otherwise a fixed one.
 */
#include "base/Exceptions.h"

#include <new>

const char *ExceptionClassName(const std::exception &e) noexcept
{
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        return ours->ClassName();
    // A failed allocation from the standard library logs under the same name as the program's
    // EOutOfMemory.
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return "EOutOfMemory";
    return "Exception";
}
