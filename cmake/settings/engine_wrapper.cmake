# RDP engine, application-side wrapper: what a private-cloud connection is
# given when its server id names a platform host (cloud mode 1).
qev_setting(QEV_ENGINE_PRIVATE_ZONE_GROUP "PrivateZoneGroupToken"
  "Group string of connections whose server id names a platform host")
qev_setting(QEV_ENGINE_PRIVATE_PLATFORM_PORT "8696"
  "Port of the platform named by a server id (cloud mode 1) and of public-cloud hosts" OVERRIDABLE)
qev_setting(QEV_ENGINE_PRIVATE_PLATFORM_ADDR ""
  "IPv4 address of the platform used in place of the one a server id names (cloud mode 1); empty: the id's own" OVERRIDABLE)
qev_setting(QEV_ENGINE_PLATFORM_PASSWORD_PLACEHOLDER "*"
  "One-character platform password sent until the host's logon reply replaces it")
