#pragma once

#include <cstdint>

// Small socket routines of the game client (POSIX). Unless stated otherwise
// they return 0 for success and -1 for failure and log each failure with
// errno. A "socket holder" is the address of a connection's socket field: a
// connection whose socket is -1 moves no data.

struct NetTime {
    int seconds = 0;
    int microseconds = 0;
};

// The socket library needs no start-up or clean-up on this platform.
int Create_Socket_Source();
void Destroy_Socket_Source();

int Make_Socket_Noblocking(int socket);
void Close_Socket(int socket);

// Wake-up pair: a connected, non-blocking local stream pair.
int Win_Socket_Pair(int& readEnd, int& writeEnd);

// -1 failed (socket -1), 0 connected at once, 1 connect under way.
int Make_NoBlocking_Connect(int& socket, const char* host, uint16_t port);

// For a socket whose connect was under way: 1 connected, 0 still pending,
// -1 connected to itself. A connect that ended in an error stays "pending"
// (the connect time-out reports it); the error is stored in *connectError.
int Check_Connect_Done(int socket, int* connectError = nullptr);

// Move as many bytes as the socket takes or gives without blocking. Return the
// bytes moved; status ends as the total (> 0) when data moved, 0 when the peer
// closed or nothing could be moved, -1 on an error.
int Recv_NetWork_Data(const int* socketHolder, uint8_t* buffer, uint32_t room, int& status);
int Send_NetWork_Data(const int* socketHolder, const uint8_t* data, uint32_t count, int& status);

// The wake-up byte (0x73) and its drain.
constexpr uint8_t kNotifyByte = 's';
int Send_Notify_Loop(int writeEnd);
void Recv_Notify_Loop(int readEnd);

// Monotonic clock reading.
void Get_Current_Time(NetTime& now);

// Milliseconds from `start` to `now`, truncated toward zero.
int64_t ElapsedMilliseconds(const NetTime& start, const NetTime& now);
