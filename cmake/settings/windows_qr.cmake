# The QR-code login page.

# The product's web home page, opened by the app link under the login code.
qev_setting(QEV_PRODUCT_HOME_URL "https://www.qevremote.example"
  "Web home page of the product (the app link of the QR-code login page)" OVERRIDABLE)
