#pragma once
// A buffered download a frame-stepped task waits on.

#include "engine/task/Task.h"

namespace CustomDownloader {

class BaseDownloader : public engine::WaitObject {
public:
    bool isError() const { return _isError; }
    virtual void Dispose() {}

protected:
    bool _isError = false;
};

}  // namespace CustomDownloader
