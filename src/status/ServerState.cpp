/*
 * Derives a proxy row's login state from its idle and online seconds.
 */
#include "status/ServerState.h"

TProxyLogin TServerState::ProxyLogin(const TThreadRow &Row)
{
    return Row.NeverActiveSinceLogin() ? TProxyLogin::Lost : TProxyLogin::Up;
}
