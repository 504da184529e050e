/*
 * Reports a by-name call that Qt did not make.
 */
#include "foundation/looper/InvokeByName.h"

#include "foundation/log/CommonLog.h"

#include <cassert>

void reportCallNotMade(const QObject* target, const char* method)
{
    const char* className = target != nullptr ? target->metaObject()->className() : "(no object)";
    CommonLog::instance()->log(ERROR, "invokeByName", "%s::%s was not called: no such method for these arguments",
                               className, method);
    // The negated literal is always false, so debug builds stop here and show this text; release
    // builds only log.
    assert(!"a by-name call named no method of its object");
}
