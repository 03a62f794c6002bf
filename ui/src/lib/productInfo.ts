// The maker's texts and addresses shown by the About dialog, and the portals the manual links.
export const productInfo = {
  edition: 'Talmaris Tenant Migration',
  version: 'v1.1.0',
  wordMark: 'Talmaris',
  slogan: 'Move your tenant, keep your work.',
  company: 'Talmaris',
  supportAddress: 'support@talmaris.example',
  home: 'https://talmaris.example/',
  blog: 'https://talmaris.example/blog',
  website: 'https://talmaris.example/product',
  legal:
    'This software is protected by copyright law and international treaties. Unauthorised reproduction or distribution of this program, or any portion of it, may result in civil and criminal penalties.',
};

export const helpLinks = {
  powerBi: 'https://app.powerbi.com/',
  powerApps: 'https://make.powerapps.com/',
  powerAutomate: 'https://make.powerautomate.com/',
};
