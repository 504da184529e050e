# RDP engine, local relay: the first port the relay listener tries on
# 127.0.0.1 (it moves up one port per port in use).
qev_setting(QEV_ENGINE_RELAY_FIRST_PORT "5000" "First local port of the relay listener on 127.0.0.1" OVERRIDABLE)
