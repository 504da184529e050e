# Cloud service client.
qev_setting(QEV_DOMAIN_LIST_URL "http://download.qevremote.example/qev/qevcloud/qevcloud_domain.txt"
  "Full URL (scheme included) of the domain list fetched once at start" OVERRIDABLE)
qev_setting(QEV_SERVICE_EXTRA_CA_FILE ""
  "PEM file of CA certificates trusted in addition to the system's for service requests (empty: none)" OVERRIDABLE)
