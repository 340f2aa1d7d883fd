/*
 * closeSocket sets the fd to -1, so the destructor never closes the socket twice.
 */
#include "RelayClient.h"

#include <unistd.h>

RelayClient::RelayClient(int fd) : fd_(fd) {}

RelayClient::~RelayClient()
{
    closeSocket();
}

void RelayClient::closeSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
