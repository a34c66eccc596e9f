#pragma once

namespace corvane {

class DeviceLink;

// Held for the whole of one operation on the detector or the update server
// (a content load, an update, the account reset, a feedback message) and
// released by scope, so that an error ending the operation can never leave
// it set. While one is held the connection watch only reports the detector
// gone; it never opens, closes or identifies the port, and every handler
// that starts an operation returns at once. The progress bar is only the
// visible sign of it.
class OperationGuard
{
public:
    explicit OperationGuard(DeviceLink &link);
    ~OperationGuard();

    OperationGuard(const OperationGuard &) = delete;
    OperationGuard &operator=(const OperationGuard &) = delete;

private:
    DeviceLink &m_link;
};

} // namespace corvane
