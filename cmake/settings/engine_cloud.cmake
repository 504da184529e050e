# RDP engine: the service's cloud centres, asked for the platform list when a
# connection names no platform, and the built-in proxy entries. Host names
# and ports can be replaced at run time (tests point them at 127.0.0.x).
qev_setting(QEV_ENGINE_CLOUD_CENTRE_1 "cc1.qevremote.example" "Host name of cloud centre 1" OVERRIDABLE)
qev_setting(QEV_ENGINE_CLOUD_CENTRE_2 "cc2.qevremote.example" "Host name of cloud centre 2" OVERRIDABLE)
qev_setting(QEV_ENGINE_CLOUD_CENTRE_3 "cc3.qevremote.example" "Host name of cloud centre 3" OVERRIDABLE)
qev_setting(QEV_ENGINE_CLOUD_CENTRE_4 "cc4.qevremote.example" "Host name of cloud centre 4" OVERRIDABLE)
qev_setting(QEV_ENGINE_CLOUD_CENTRE_5 "cc5.qevremote.example" "Host name of cloud centre 5" OVERRIDABLE)
qev_setting(QEV_ENGINE_CLOUD_CENTRE_PORT "6696" "Port of the cloud centres" OVERRIDABLE)
qev_setting(QEV_ENGINE_BUILTIN_PROXIES "prx-north=203.0.113.10,prx-east=203.0.113.20,prx-south=203.0.113.30"
  "Built-in proxy entries of a connection, name=IPv4 pairs separated by commas (port QEV_ENGINE_PROXY_PORT)" OVERRIDABLE)
