#include "rtl/Exception.h"

#include <utility>

Exception::Exception(QString Message)
    : FMessage(std::move(Message))
    , FWhat(FMessage.toUtf8()) {}
