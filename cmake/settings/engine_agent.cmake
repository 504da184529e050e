# RDP engine, local relay: the first port the relay listener tries on
# 127.0.0.1 (it moves up one port per port in use).
qev_setting(QEV_ENGINE_RELAY_FIRST_PORT "5000" "First local port of the relay listener on 127.0.0.1" OVERRIDABLE)

# RDP engine, local relay: how many local connections may wait at once,
# without a thread and unread, for the engine's announcement of them; the
# oldest is refused to make room for a newer one.
qev_setting(QEV_ENGINE_RELAY_MAX_WAITING "16" "Local relay connections waiting to be recognised as the engine's")
