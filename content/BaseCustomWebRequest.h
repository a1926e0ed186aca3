#pragma once
// A download a frame-stepped task waits on: the task's once-per-frame poll
// (KeepWaiting) reports progress and detects errors.

#include "engine/signal/Slot.h"
#include "engine/task/Task.h"

namespace CustomDownloader {

class BaseCustomWebRequest : public engine::WaitObject {
public:
    // Called on every poll with the current progress.
    engine::Slot<void(float)> OnProgress;

    virtual bool IsError() const { return _isError; }
    virtual float Progress() const = 0;
    // Releases the file and the request.
    virtual void Dispose() = 0;

protected:
    bool _isError = false;
};

}  // namespace CustomDownloader
