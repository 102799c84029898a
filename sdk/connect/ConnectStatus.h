#pragma once

namespace zel {

// State of the connection to the messaging server; the numbers are part of
// the application's contract.
enum class ConnectStatus : int {
    Disconnect = 0,  // no usable connection (initial state)
    Connected = 1,   // CONNACK with success received
    Connecting = 2,  // a socket is being opened or the handshake is running
    ConnectFail = 3, // the server refused the CONNECT
    ConnectKick = 4, // the server ended the session with DISCONNECT
};

} // namespace zel
