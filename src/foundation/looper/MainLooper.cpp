/*
 * A QObject that runs one stored function on its own thread each time a task is added, and holds
 * pointers and JSON values handed over for that function. Producers call addTask or addCarry from
 * any thread; run, on the looper's thread, typically takes the carries. The carry vectors are
 * guarded by carryMutex.
 */
#include "foundation/looper/MainLooper.h"

#include "foundation/looper/InvokeByName.h"

#include <utility>

MainLooper::MainLooper(std::function<void()> function, QObject* parent)
    : QObject(parent), runFunction(std::move(function))
{}

void MainLooper::addTask(void* carry)
{
    // A null carry is not stored, but run is still requested.
    if (carry != nullptr) {
        addCarry(carry);
    }
    // AutoConnection: a direct call on the looper's thread, a queued one from
    // any other, so the function always runs where the looper lives.
    invokeByName(this, "run", Qt::AutoConnection);
}

void MainLooper::addCarry(void* carry)
{
    std::lock_guard<std::mutex> lock(carryMutex);
    pointerCarries.push_back(carry);
}

void MainLooper::addCarry(const JsonValue& value)
{
    std::lock_guard<std::mutex> lock(carryMutex);
    jsonCarries.push_back(value);
}

// Returns the store itself without the lock, so the caller must be sure no thread adds carries
// while it uses the reference.
std::vector<JsonValue>& MainLooper::getJsonValues()
{
    return jsonCarries;
}

std::vector<JsonValue> MainLooper::takeJsonValues()
{
    // Swapping under the lock hands over every stored value and leaves the store empty for the
    // next producer.
    std::vector<JsonValue> taken;
    std::lock_guard<std::mutex> lock(carryMutex);
    taken.swap(jsonCarries);
    return taken;
}

bool MainLooper::takeOldestJsonValue(JsonValue& out)
{
    std::lock_guard<std::mutex> lock(carryMutex);
    if (jsonCarries.empty()) {
        return false;
    }
    out = std::move(jsonCarries.front());
    // Erasing the front shifts all remaining values, so the cost grows with the number waiting.
    jsonCarries.erase(jsonCarries.begin());
    return true;
}

std::vector<void*> MainLooper::takePointerCarries()
{
    std::vector<void*> taken;
    std::lock_guard<std::mutex> lock(carryMutex);
    taken.swap(pointerCarries);
    return taken;
}

void MainLooper::run()
{
    // A looper built with an empty function does nothing when run.
    if (runFunction) {
        runFunction();
    }
}
