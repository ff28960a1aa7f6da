// Network stream and multiplayer commands, as a module links against them.  UDP and TCP
// stream handles are streams too: every stream command of io.h reads and
// writes them.  Addresses are 32-bit integers, most significant byte first
// (1.2.3.4 is 0x01020304); ports are plain integers; time-outs milliseconds.
// A string passed in belongs to the command; a string returned is new.
#pragma once

#include "vexil/freestanding.h"

struct ScriptString;

extern "C" {
ScriptString* vx_DottedIP(int32_t ip) asm("_fdottedip");
int32_t vx_CountHostIPs(ScriptString* host_name) asm("_fcounthostips");
int32_t vx_HostIP(int32_t host_index) asm("_fhostip");
int32_t vx_CreateUDPStream(int32_t port /* 0 */) asm("_fcreateudpstream");
void vx_CloseUDPStream(int32_t udp_stream) asm("_fcloseudpstream");
void vx_SendUDPMsg(int32_t udp_stream, int32_t dest_ip, int32_t dest_port /* 0 */) asm("_fsendudpmsg");
int32_t vx_RecvUDPMsg(int32_t udp_stream) asm("_frecvudpmsg");
int32_t vx_UDPStreamIP(int32_t udp_stream) asm("_fudpstreamip");
int32_t vx_UDPStreamPort(int32_t udp_stream) asm("_fudpstreamport");
int32_t vx_UDPMsgIP(int32_t udp_stream) asm("_fudpmsgip");
int32_t vx_UDPMsgPort(int32_t udp_stream) asm("_fudpmsgport");
void vx_UDPTimeouts(int32_t recv_timeout) asm("_fudptimeouts");
int32_t vx_OpenTCPStream(ScriptString* server, int32_t server_port, int32_t local_port /* 0 */) asm("_fopentcpstream");
void vx_CloseTCPStream(int32_t tcp_stream) asm("_fclosetcpstream");
int32_t vx_CreateTCPServer(int32_t port) asm("_fcreatetcpserver");
void vx_CloseTCPServer(int32_t tcp_server) asm("_fclosetcpserver");
int32_t vx_AcceptTCPStream(int32_t tcp_server) asm("_faccepttcpstream");
int32_t vx_TCPStreamIP(int32_t tcp_stream) asm("_ftcpstreamip");
int32_t vx_TCPStreamPort(int32_t tcp_stream) asm("_ftcpstreamport");
void vx_TCPTimeouts(int32_t read_millis, int32_t accept_millis) asm("_ftcptimeouts");

// Multiplayer games: starting (0 nothing, 1 joined, 2 created), players by
// their game-wide ids, and typed text messages.  Received types: a script
// type as a signed byte, 100 a player joined, 101 a player left, 102 this
// machine became the host, 200 the game was lost.
int32_t vx_StartNetGame() asm("_fstartnetgame");
int32_t vx_HostNetGame(ScriptString* game_name) asm("_fhostnetgame");
int32_t vx_JoinNetGame(ScriptString* game_name, ScriptString* ip_address) asm("_fjoinnetgame");
void vx_StopNetGame() asm("_fstopnetgame");
int32_t vx_CreateNetPlayer(ScriptString* name) asm("_fcreatenetplayer");
void vx_DeleteNetPlayer(int32_t player) asm("_fdeletenetplayer");
ScriptString* vx_NetPlayerName(int32_t player) asm("_fnetplayername");
int32_t vx_NetPlayerLocal(int32_t player) asm("_fnetplayerlocal");
int32_t vx_SendNetMsg(int32_t type, ScriptString* msg, int32_t from_player, int32_t to_player /* 0 */,
                      int32_t reliable /* 1 */) asm("_fsendnetmsg");
int32_t vx_RecvNetMsg() asm("_frecvnetmsg");
int32_t vx_NetMsgType() asm("_fnetmsgtype");
int32_t vx_NetMsgFrom() asm("_fnetmsgfrom");
int32_t vx_NetMsgTo() asm("_fnetmsgto");
ScriptString* vx_NetMsgData() asm("_fnetmsgdata");
}
